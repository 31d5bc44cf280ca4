'''A mock NetworkManager for tests: dbusmock's networkmanager template with what our client calls
and the template lacks, each with NetworkManager's own signature.

Run on a private bus only:
  DBUS_SYSTEM_BUS_ADDRESS=<address> /usr/bin/python3 -m dbusmock --system --template nm_mock.py

Tests set the world up through the methods on org.freedesktop.DBus.Mock at /org/freedesktop
(AddTestWifiDevice, AddTestAccessPoint, AddTestConnection, SetTestDhcpLease, SetTestWireless,
SetTestRefuseChanges, SetTestDelay) and read it back with GetTestState, a JSON text.
tests/support/nm_mock.h wraps them.
'''

import json
import time
import uuid as uuidlib

import dbus
import dbusmock
from dbusmock.templates import networkmanager as nmt
# The template's own mock methods (AddWiFiDevice, SetProperty, ...) stay available next to ours.
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import

BUS_NAME = nmt.BUS_NAME
MAIN_OBJ = nmt.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.freedesktop.DBus.Mock'
MANAGER_IFACE = nmt.MANAGER_IFACE
MANAGER_OBJ = nmt.MANAGER_OBJ
SETTINGS_OBJ = nmt.SETTINGS_OBJ
SETTINGS_IFACE = nmt.SETTINGS_IFACE
DEVICE_IFACE = nmt.DEVICE_IFACE
WIRELESS_IFACE = nmt.WIRELESS_DEVICE_IFACE
AP_IFACE = nmt.ACCESS_POINT_IFACE
CSETTINGS_IFACE = nmt.CSETTINGS_IFACE
ACTIVE_IFACE = nmt.ACTIVE_CONNECTION_IFACE
IP4_IFACE = 'org.freedesktop.NetworkManager.IP4Config'
DHCP4_IFACE = 'org.freedesktop.NetworkManager.DHCP4Config'

FLAG_UNSAVED = 0x1
FLAG_VOLATILE = 0x4

STATE_UNMANAGED = 10
STATE_DISCONNECTED = 30
STATE_ACTIVATED = 100

SECRET_KEYS = ('wep-key0', 'wep-key1', 'wep-key2', 'wep-key3', 'psk', 'leap-password',
               'wep-key-passphrase')

PERMISSIONS = (
    'org.freedesktop.NetworkManager.network-control',
    'org.freedesktop.NetworkManager.settings.modify.own',
    'org.freedesktop.NetworkManager.settings.modify.system',
    'org.freedesktop.NetworkManager.enable-disable-wifi',
    'org.freedesktop.NetworkManager.wifi.scan',
)


class World:
    '''What the mock keeps besides its D-Bus objects.'''

    def __init__(self):
        self.counters = {}
        self.leases = {}  # by SSID bytes: (address, prefix, gateway, server)
        self.refuse = False
        self.delays = {}  # method name -> seconds
        self.applied = {}  # device path -> [settings, version id]

    def next_path(self, base):
        number = self.counters.get(base, 0)
        self.counters[base] = number + 1
        return f'{base}/{number}'


WORLD = World()


def _error(name, text):
    return dbus.exceptions.DBusException(text, name='org.freedesktop.NetworkManager.' + name)


def _begin(method, change=True):
    '''Every mocked call starts here: the delay a test set for it, then the refusal of changes.'''
    seconds = WORLD.delays.get(method, 0)
    if seconds:
        time.sleep(seconds)
    if change and WORLD.refuse:
        raise _error('PermissionDenied', 'Not authorized to control networking.')


def _plain(value):
    '''dbus-python values as plain Python ones, for copies and for the JSON read-back.'''
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32,
                          dbus.Int64, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (bytes, dbus.ByteArray)):
        return list(value)
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    return value


def _copy_settings(settings, with_secrets):
    '''A deep copy that keeps the D-Bus types, so the copy goes back on the bus as it came.'''
    copy = {}
    for name, setting in settings.items():
        copy[str(name)] = dbus.Dictionary(
            {str(k): v for k, v in setting.items() if with_secrets or str(k) not in SECRET_KEYS},
            signature='sv')
    return dbus.Dictionary(copy, signature='sa{sv}')


def _ssid_of(settings):
    return bytes(settings.get('802-11-wireless', {}).get('ssid', []))


# --- settings connections ---

def _connection_objects():
    settings = dbusmock.get_object(SETTINGS_OBJ)
    return [dbusmock.get_object(path) for path in settings.Get(SETTINGS_IFACE, 'Connections')]


def _connection_by_uuid(conn_uuid):
    for connection in _connection_objects():
        if str(connection.settings['connection']['uuid']) == conn_uuid:
            return connection
    return None


def _get_settings(self):
    _begin('GetSettings', change=False)
    return _copy_settings(self.settings, with_secrets=False)


def _get_secrets(self, setting_name):
    _begin('GetSecrets', change=False)
    setting = self.settings.get(str(setting_name), {})
    secrets = {k: v for k, v in setting.items() if str(k) in SECRET_KEYS}
    return dbus.Dictionary({str(setting_name): dbus.Dictionary(secrets, signature='sv')},
                           signature='sa{sv}')


def _delete(self):
    _begin('Delete')
    _remove_connection(self)


def _remove_connection(connection):
    for active in _active_objects():
        if str(active.Get(ACTIVE_IFACE, 'Connection')) == connection.path:
            _deactivate(active, delete_volatile=False)
    settings = dbusmock.get_object(SETTINGS_OBJ)
    paths = [p for p in settings.Get(SETTINGS_IFACE, 'Connections') if str(p) != connection.path]
    settings.Set(SETTINGS_IFACE, 'Connections', dbus.Array(paths, signature='o'))
    settings.EmitSignal(SETTINGS_IFACE, 'ConnectionRemoved', 'o', [connection.path])
    connection.EmitSignal(CSETTINGS_IFACE, 'Removed', '', [])
    main = dbusmock.get_object(MAIN_OBJ)
    main.object_manager_emit_removed(connection.path)
    main.RemoveObject(connection.path)


def _add_connection(settings, flags):
    main = dbusmock.get_object(MAIN_OBJ)
    connection_settings = _copy_settings(settings, with_secrets=True)
    if 'uuid' not in connection_settings.get('connection', {}):
        connection_settings['connection']['uuid'] = str(uuidlib.uuid4())
    path = WORLD.next_path(SETTINGS_OBJ)
    main.AddObject(path, CSETTINGS_IFACE,
                   {'Unsaved': dbus.Boolean(bool(flags & FLAG_UNSAVED)),
                    'Flags': dbus.UInt32(flags),
                    'Filename': dbus.String('')}, [])
    connection = dbusmock.get_object(path)
    connection.settings = connection_settings
    connection.connection_path = path
    connection.AddMethod(CSETTINGS_IFACE, 'GetSettings', '', 'a{sa{sv}}', _get_settings)
    connection.AddMethod(CSETTINGS_IFACE, 'GetSecrets', 's', 'a{sa{sv}}', _get_secrets)
    connection.AddMethod(CSETTINGS_IFACE, 'Delete', '', '', _delete)
    main.object_manager_emit_added(path)
    settings_obj = dbusmock.get_object(SETTINGS_OBJ)
    paths = list(settings_obj.Get(SETTINGS_IFACE, 'Connections')) + [dbus.ObjectPath(path)]
    settings_obj.Set(SETTINGS_IFACE, 'Connections', dbus.Array(paths, signature='o'))
    settings_obj.EmitSignal(SETTINGS_IFACE, 'NewConnection', 'o', [path])
    return connection


# --- devices, activation and addresses ---

def _devices():
    manager = dbusmock.get_object(MANAGER_OBJ)
    return [dbusmock.get_object(path) for path in manager.Get(MANAGER_IFACE, 'Devices')]


def _active_objects():
    manager = dbusmock.get_object(MANAGER_OBJ)
    return [dbusmock.get_object(p) for p in manager.Get(MANAGER_IFACE, 'ActiveConnections')]


def _device(path):
    if str(path) not in dbusmock.mockobject.objects or not str(path).startswith(
            '/org/freedesktop/NetworkManager/Devices/'):
        raise _error('UnknownDevice', f'No device found for the requested path {path}')
    return dbusmock.get_object(str(path))


def _drop_object(path):
    if str(path) == '/' or str(path) not in dbusmock.mockobject.objects:
        return
    main = dbusmock.get_object(MAIN_OBJ)
    main.object_manager_emit_removed(str(path))
    main.RemoveObject(str(path))


def _addresses_of(ipv4):
    '''The (address, prefix) pairs of an ipv4 setting, from address-data or the older addresses.'''
    if 'address-data' in ipv4:
        return [(str(a['address']), int(a['prefix'])) for a in ipv4['address-data']]
    pairs = []
    for entry in ipv4.get('addresses', []):
        raw = int(entry[0])
        pairs.append(('.'.join(str((raw >> shift) & 0xff) for shift in (0, 8, 16, 24)),
                      int(entry[1])))
    return pairs


def _set_ip_config(device, applied):
    '''The device's Ip4Config and Dhcp4Config objects, made anew from what it runs now.'''
    old_ip4 = device.Get(DEVICE_IFACE, 'Ip4Config')
    old_dhcp4 = device.Get(DEVICE_IFACE, 'Dhcp4Config')
    ip4_path = dhcp4_path = '/'
    if applied is not None:
        ipv4 = applied.get('ipv4', {})
        method = str(ipv4.get('method', 'auto'))
        addresses, gateway, options = [], '', None
        if method == 'auto':
            lease = WORLD.leases.get(_ssid_of(applied))
            if lease:
                addresses, gateway = [(lease[0], lease[1])], lease[2]
                options = {'ip_address': lease[0], 'routers': lease[2],
                           'dhcp_server_identifier': lease[3]}
        elif method == 'manual':
            addresses, gateway = _addresses_of(ipv4), str(ipv4.get('gateway', ''))
        if method in ('auto', 'manual'):
            main = dbusmock.get_object(MAIN_OBJ)
            ip4_path = WORLD.next_path('/org/freedesktop/NetworkManager/IP4Config')
            main.AddObject(ip4_path, IP4_IFACE, {
                'AddressData': dbus.Array(
                    [dbus.Dictionary({'address': dbus.String(a), 'prefix': dbus.UInt32(p)},
                                     signature='sv') for a, p in addresses],
                    signature='a{sv}'),
                'Gateway': dbus.String(gateway),
                'RouteData': dbus.Array([], signature='a{sv}'),
                'NameserverData': dbus.Array([], signature='a{sv}'),
                'Domains': dbus.Array([], signature='s'),
            }, [])
            main.object_manager_emit_added(ip4_path)
            if options is not None:
                dhcp4_path = WORLD.next_path('/org/freedesktop/NetworkManager/DHCP4Config')
                main.AddObject(dhcp4_path, DHCP4_IFACE, {
                    'Options': dbus.Dictionary({k: dbus.String(v) for k, v in options.items()},
                                               signature='sv')}, [])
                main.object_manager_emit_added(dhcp4_path)
    device.Set(DEVICE_IFACE, 'Ip4Config', dbus.ObjectPath(ip4_path))
    device.Set(DEVICE_IFACE, 'Dhcp4Config', dbus.ObjectPath(dhcp4_path))
    _drop_object(old_ip4)
    _drop_object(old_dhcp4)


def _set_state(device, state):
    old = device.Get(DEVICE_IFACE, 'State')
    device.Set(DEVICE_IFACE, 'State', dbus.UInt32(state))
    device.Set(DEVICE_IFACE, 'StateReason', dbus.Struct((dbus.UInt32(state), dbus.UInt32(0)),
                                                        signature='uu'))
    device.EmitSignal(DEVICE_IFACE, 'StateChanged', 'uuu',
                      [dbus.UInt32(state), dbus.UInt32(old), dbus.UInt32(0)])


def _deactivate(active, delete_volatile=True):
    '''Takes the device off the active connection; a volatile connection goes with it.'''
    connection_path = str(active.Get(ACTIVE_IFACE, 'Connection'))
    for device_path in active.Get(ACTIVE_IFACE, 'Devices'):
        device = dbusmock.get_object(str(device_path))
        device.Set(DEVICE_IFACE, 'ActiveConnection', dbus.ObjectPath('/'))
        device.Set(WIRELESS_IFACE, 'ActiveAccessPoint', dbus.ObjectPath('/'))
        _set_ip_config(device, None)
        _set_state(device, STATE_DISCONNECTED)
        WORLD.applied.pop(str(device_path), None)
    manager = dbusmock.get_object(MANAGER_OBJ)
    remaining = [p for p in manager.Get(MANAGER_IFACE, 'ActiveConnections')
                 if str(p) != active.path]
    manager.Set(MANAGER_IFACE, 'ActiveConnections', dbus.Array(remaining, signature='o'))
    _drop_object(active.path)
    if delete_volatile and connection_path in dbusmock.mockobject.objects:
        connection = dbusmock.get_object(connection_path)
        if connection.Get(CSETTINGS_IFACE, 'Flags') & FLAG_VOLATILE:
            _remove_connection(connection)


def _require_managed(device):
    if not device.Get(DEVICE_IFACE, 'Managed'):
        raise _error('ConnectionNotAvailable',
                     f'Connection is not available on device {device.Get(DEVICE_IFACE, "Interface")} '
                     'because device is strictly unmanaged')


def _activate(connection, device):
    _require_managed(device)
    current = str(device.Get(DEVICE_IFACE, 'ActiveConnection'))
    if current != '/':
        previous = dbusmock.get_object(current)
        # Activating what the device runs again restarts it; a volatile one is not lost on the way.
        again = str(previous.Get(ACTIVE_IFACE, 'Connection')) == connection.path
        _deactivate(previous, delete_volatile=not again)
    main = dbusmock.get_object(MAIN_OBJ)
    ssid = _ssid_of(connection.settings)
    ap_path = '/'
    for path in device.access_points:
        if bytes(dbusmock.get_object(path).Get(AP_IFACE, 'Ssid')) == ssid:
            ap_path = path
            break
    active_path = WORLD.next_path('/org/freedesktop/NetworkManager/ActiveConnection')
    main.AddObject(active_path, ACTIVE_IFACE, {
        'Connection': dbus.ObjectPath(connection.path),
        'SpecificObject': dbus.ObjectPath(ap_path),
        'Id': dbus.String(connection.settings['connection'].get('id', '')),
        'Uuid': dbus.String(connection.settings['connection']['uuid']),
        'Type': dbus.String('802-11-wireless'),
        'Devices': dbus.Array([dbus.ObjectPath(device.path)], signature='o'),
        'State': dbus.UInt32(2),
        'StateFlags': dbus.UInt32(0),
        'Default': dbus.Boolean(True),
        'Default6': dbus.Boolean(False),
        'Vpn': dbus.Boolean(False),
        'Master': dbus.ObjectPath('/'),
        'Ip4Config': dbus.ObjectPath('/'),
        'Dhcp4Config': dbus.ObjectPath('/'),
        'Ip6Config': dbus.ObjectPath('/'),
        'Dhcp6Config': dbus.ObjectPath('/'),
    }, [])
    main.object_manager_emit_added(active_path)
    manager = dbusmock.get_object(MANAGER_OBJ)
    actives = list(manager.Get(MANAGER_IFACE, 'ActiveConnections')) + [dbus.ObjectPath(active_path)]
    manager.Set(MANAGER_IFACE, 'ActiveConnections', dbus.Array(actives, signature='o'))
    applied = _copy_settings(connection.settings, with_secrets=False)
    WORLD.applied[device.path] = [applied, 1]
    _set_ip_config(device, applied)
    device.Set(WIRELESS_IFACE, 'ActiveAccessPoint', dbus.ObjectPath(ap_path))
    device.Set(DEVICE_IFACE, 'ActiveConnection', dbus.ObjectPath(active_path))
    _set_state(device, STATE_ACTIVATED)
    return dbus.ObjectPath(active_path)


def _add_and_activate2(_self, settings, device_path, _specific, options):
    _begin('AddAndActivateConnection2')
    device = _device(device_path)
    persist = str(options.get('persist', 'disk'))
    if persist not in ('disk', 'memory', 'volatile'):
        raise _error('InvalidArguments', f'invalid persist value "{persist}"')
    flags = {'disk': 0, 'memory': FLAG_UNSAVED, 'volatile': FLAG_UNSAVED | FLAG_VOLATILE}[persist]
    _require_managed(device)
    connection = _add_connection(settings, flags)
    active = _activate(connection, device)
    return (dbus.ObjectPath(connection.path), active, dbus.Dictionary({}, signature='sv'))


def _activate_connection(_self, connection_path, device_path, _specific):
    _begin('ActivateConnection')
    if str(connection_path) not in dbusmock.mockobject.objects:
        raise _error('UnknownConnection', f'Connection {connection_path} does not exist')
    return _activate(dbusmock.get_object(str(connection_path)), _device(device_path))


def _deactivate_connection(_self, active_path):
    _begin('DeactivateConnection')
    if str(active_path) not in dbusmock.mockobject.objects:
        raise _error('ConnectionNotActive', 'The connection was not active.')
    _deactivate(dbusmock.get_object(str(active_path)))


def _get_permissions(_self):
    _begin('GetPermissions', change=False)
    answer = 'no' if WORLD.refuse else 'yes'
    return dbus.Dictionary({p: answer for p in PERMISSIONS}, signature='ss')


def _disconnect(self):
    _begin('Disconnect')
    active = str(self.Get(DEVICE_IFACE, 'ActiveConnection'))
    if active == '/':
        raise dbus.exceptions.DBusException(
            'This device is not active', name='org.freedesktop.NetworkManager.Device.NotActive')
    _deactivate(dbusmock.get_object(active))


def _get_applied(self, _flags):
    _begin('GetAppliedConnection', change=False)
    if self.path not in WORLD.applied:
        raise dbus.exceptions.DBusException(
            'Device is not activated', name='org.freedesktop.NetworkManager.Device.NotActive')
    applied, version = WORLD.applied[self.path]
    return (_copy_settings(applied, with_secrets=False), dbus.UInt64(version))


def _reapply(self, settings, version, _flags):
    _begin('Reapply')
    if self.path not in WORLD.applied:
        raise dbus.exceptions.DBusException(
            'Device is not activated', name='org.freedesktop.NetworkManager.Device.NotActive')
    entry = WORLD.applied[self.path]
    if version != 0 and version != entry[1]:
        raise dbus.exceptions.DBusException(
            'Reapply failed: version id mismatch',
            name='org.freedesktop.NetworkManager.Device.VersionIdMismatch')
    if len(settings) == 0:
        active = dbusmock.get_object(str(self.Get(DEVICE_IFACE, 'ActiveConnection')))
        settings = dbusmock.get_object(str(active.Get(ACTIVE_IFACE, 'Connection'))).settings
    entry[0] = _copy_settings(settings, with_secrets=False)
    entry[1] += 1
    _set_ip_config(self, entry[0])


def _request_scan(_self, _options):
    _begin('RequestScan')


# --- the test's knobs ---

@dbus.service.method(MOCK_IFACE, in_signature='ssb', out_signature='s')
def AddTestWifiDevice(self, interface, mac, managed):
    '''A Wi-Fi device with its interface name and MAC, managed or not, disconnected.'''
    name = str(len(_devices()))
    path = nmt.AddWiFiDevice(self, name, interface,
                             STATE_DISCONNECTED if managed else STATE_UNMANAGED)
    device = dbusmock.get_object(path)
    device.Set(WIRELESS_IFACE, 'HwAddress', dbus.String(mac))
    device.Set(WIRELESS_IFACE, 'PermHwAddress', dbus.String(mac))
    device.AddProperties(WIRELESS_IFACE, {'ActiveAccessPoint': dbus.ObjectPath('/'),
                                          'LastScan': dbus.Int64(-1)})
    device.Set(DEVICE_IFACE, 'Managed', dbus.Boolean(bool(managed)))
    device.AddProperties(DEVICE_IFACE, {'Ip4Config': dbus.ObjectPath('/'),
                                        'Dhcp4Config': dbus.ObjectPath('/'),
                                        'Ip6Config': dbus.ObjectPath('/'),
                                        'Dhcp6Config': dbus.ObjectPath('/'),
                                        'HwAddress': dbus.String(mac)})
    device.AddMethod(WIRELESS_IFACE, 'RequestScan', 'a{sv}', '', _request_scan)
    device.AddMethod(DEVICE_IFACE, 'Disconnect', '', '', _disconnect)
    device.AddMethod(DEVICE_IFACE, 'GetAppliedConnection', 'u', 'a{sa{sv}}t', _get_applied)
    device.AddMethod(DEVICE_IFACE, 'Reapply', 'a{sa{sv}}tu', '', _reapply)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='saysyusb', out_signature='s')
def AddTestAccessPoint(self, device_path, ssid, bssid, strength, frequency, security, adhoc):
    '''An access point the device hears; security is "open", "wep" or "wpa2".'''
    device = dbusmock.get_object(str(device_path))
    rsn = 0
    if security == 'wpa2':
        rsn = (nmt.NM80211ApSecurityFlags.NM_802_11_AP_SEC_PAIR_CCMP
               | nmt.NM80211ApSecurityFlags.NM_802_11_AP_SEC_GROUP_CCMP
               | nmt.NM80211ApSecurityFlags.NM_802_11_AP_SEC_KEY_MGMT_PSK)
    elif security not in ('open', 'wep'):
        raise dbus.exceptions.DBusException(f'unknown security {security}',
                                            name='org.freedesktop.DBus.Mock.Error')
    path = WORLD.next_path('/org/freedesktop/NetworkManager/AccessPoint')
    self.AddObject(path, AP_IFACE, {
        'Ssid': dbus.ByteArray(bytes(ssid)),
        'HwAddress': dbus.String(bssid),
        'Flags': dbus.UInt32(0 if security == 'open' else 1),
        'WpaFlags': dbus.UInt32(0),
        'RsnFlags': dbus.UInt32(rsn),
        'Frequency': dbus.UInt32(frequency),
        'MaxBitrate': dbus.UInt32(54000),
        'Mode': dbus.UInt32(1 if adhoc else 2),
        'Strength': dbus.Byte(strength),
        'LastSeen': dbus.Int32(1),
    }, [])
    self.object_manager_emit_added(path)
    device.access_points.append(path)
    aps = list(device.Get(WIRELESS_IFACE, 'AccessPoints')) + [dbus.ObjectPath(path)]
    device.Set(WIRELESS_IFACE, 'AccessPoints', dbus.Array(aps, signature='o'))
    device.EmitSignal(WIRELESS_IFACE, 'AccessPointAdded', 'o', [path])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='ssayssb', out_signature='s')
def AddTestConnection(_self, conn_uuid, conn_id, ssid, security, secret, adhoc):
    '''A saved Wi-Fi connection; security is "open", "wep" (secret: the key as NetworkManager
    keeps it, hex digits or 5/13 characters) or "wpa-psk" (secret: the passphrase).'''
    settings = {
        'connection': {'id': dbus.String(conn_id), 'uuid': dbus.String(conn_uuid),
                       'type': dbus.String('802-11-wireless'),
                       'autoconnect': dbus.Boolean(False)},
        '802-11-wireless': {'ssid': dbus.ByteArray(bytes(ssid)),
                            'mode': dbus.String('adhoc' if adhoc else 'infrastructure')},
        'ipv4': {'method': dbus.String('auto')},
    }
    if security == 'wep':
        settings['802-11-wireless-security'] = {
            'key-mgmt': dbus.String('none'), 'wep-key0': dbus.String(secret),
            'wep-key-type': dbus.UInt32(1), 'wep-tx-keyidx': dbus.UInt32(0)}
    elif security == 'wpa-psk':
        settings['802-11-wireless-security'] = {'key-mgmt': dbus.String('wpa-psk'),
                                                'psk': dbus.String(secret)}
    elif security != 'open':
        raise dbus.exceptions.DBusException(f'unknown security {security}',
                                            name='org.freedesktop.DBus.Mock.Error')
    return _add_connection(settings, 0).path


@dbus.service.method(MOCK_IFACE, in_signature='aysuss', out_signature='')
def SetTestDhcpLease(_self, ssid, address, prefix, gateway, server):
    '''What the DHCP server of the network with that SSID gives whoever joins it.'''
    WORLD.leases[bytes(ssid)] = (str(address), int(prefix), str(gateway), str(server))


@dbus.service.method(MOCK_IFACE, in_signature='bb', out_signature='')
def SetTestWireless(_self, enabled, hardware_enabled):
    '''Wi-Fi on or off in software and at its switch.'''
    manager = dbusmock.get_object(MANAGER_OBJ)
    manager.Set(MANAGER_IFACE, 'WirelessEnabled', dbus.Boolean(enabled))
    manager.Set(MANAGER_IFACE, 'WirelessHardwareEnabled', dbus.Boolean(hardware_enabled))


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetTestRefuseChanges(_self, refuse):
    '''Every change is refused as not authorised, and GetPermissions answers "no".'''
    WORLD.refuse = bool(refuse)


@dbus.service.method(MOCK_IFACE, in_signature='sd', out_signature='')
def SetTestDelay(_self, method, seconds):
    '''The method (by its D-Bus name) answers only after that many seconds; the mock is busy
    meanwhile, as a hung daemon is.'''
    WORLD.delays[str(method)] = float(seconds)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='s')
def GetTestState(_self):
    '''The connections and devices as JSON; SSIDs as lists of byte values.'''
    connections = []
    for connection in _connection_objects():
        settings = _plain(connection.settings)
        wireless = settings.get('802-11-wireless', {})
        security = settings.get('802-11-wireless-security', {})
        index = security.get('wep-tx-keyidx', 0)
        connections.append({
            'path': connection.path,
            'uuid': settings['connection']['uuid'],
            'id': settings['connection'].get('id', ''),
            'autoconnect': settings['connection'].get('autoconnect', True),
            'volatile': bool(connection.Get(CSETTINGS_IFACE, 'Flags') & FLAG_VOLATILE),
            'ssid': wireless.get('ssid', []),
            'mode': wireless.get('mode', 'infrastructure'),
            'channel': wireless.get('channel', 0),
            'band': wireless.get('band', ''),
            'keyMgmt': security.get('key-mgmt', ''),
            'wepKey': security.get(f'wep-key{index}', ''),
            'wepKeyIndex': index,
            'wepKeyType': security.get('wep-key-type', 0),
            'ipv4': settings.get('ipv4', {}),
        })
    devices = []
    for device in _devices():
        active = str(device.Get(DEVICE_IFACE, 'ActiveConnection'))
        applied = WORLD.applied.get(device.path)
        ipv4 = _plain(applied[0].get('ipv4', {})) if applied else None
        devices.append({
            'path': device.path,
            'interface': str(device.Get(DEVICE_IFACE, 'Interface')),
            'state': int(device.Get(DEVICE_IFACE, 'State')),
            'activeUuid': str(dbusmock.get_object(active).Get(ACTIVE_IFACE, 'Uuid'))
                          if active != '/' else '',
            'appliedMethod': str(ipv4.get('method', 'auto')) if ipv4 is not None else '',
            'appliedAddresses': [[a, p] for a, p in _addresses_of(applied[0].get('ipv4', {}))]
                                if applied else [],
            'appliedGateway': str(ipv4.get('gateway', '')) if ipv4 is not None else '',
        })
    return json.dumps({'connections': connections, 'devices': devices})


def load(mock, parameters):
    nmt.load(mock, parameters)
    manager = dbusmock.get_object(MANAGER_OBJ)
    manager.Set(MANAGER_IFACE, 'Version', dbus.String('1.42.4'))
    manager.AddMethod(MANAGER_IFACE, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}',
                      _add_and_activate2)
    manager.AddMethod(MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o', _activate_connection)
    manager.AddMethod(MANAGER_IFACE, 'DeactivateConnection', 'o', '', _deactivate_connection)
    manager.AddMethod(MANAGER_IFACE, 'GetPermissions', '', 'a{ss}', _get_permissions)
