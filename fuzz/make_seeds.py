#!/usr/bin/env python3
"""Writes the seeds of the fuzz targets for the parsers of driver, kernel, gateway and registry
bytes into fuzz/corpus/. The sealed texts come from the KeyForge library itself:

    fuzz/make_seeds.py build/default/outside/keyforge/libKeyForge.so
"""
import ctypes
import struct
import sys
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


def mac(text):
    return bytes.fromhex(text.replace(":", ""))


# The standard driver's BSSID list: item count, then 104-byte items.
def bssid_item(bssid, ssid, rssi, channel_mhz, privacy=0, infrastructure=1, beacon=100):
    item = bytearray(104)
    struct.pack_into("<I", item, 0, 104)
    item[4:10] = mac(bssid)
    struct.pack_into("<I", item, 12, len(ssid))
    item[16:16 + len(ssid)] = ssid
    struct.pack_into("<Ii", item, 48, privacy, rssi)
    struct.pack_into("<I", item, 56, 1 if channel_mhz < 5000 else 2)  # DS or OFDM5
    struct.pack_into("<IIII", item, 60, 32, beacon, 0, channel_mhz * 1000)
    struct.pack_into("<I", item, 92, infrastructure)
    item[96:100] = bytes([0x82, 0x84, 0x8B, 0x96])
    return item


def bssid_list(items):
    return struct.pack("<I", len(items)) + b"".join(items)


def bssid_seeds():
    three = bssid_list([
        bssid_item("00:02:B3:10:20:30", b"KRV-Lobby", -48, 2437),
        bssid_item("00:02:B3:10:20:31", b"office", -71, 2412, privacy=1),
        bssid_item("02:11:22:33:44:55", b"adhoc", -90, 5260, infrastructure=0),
    ])
    # Prefix: capacity byte, then how far the reported count strays (even: fewer bytes claimed).
    write("bssid_list_fuzz", "three_networks", bytes([32, 0]) + three)
    write("bssid_list_fuzz", "two_networks_room_for_one",
          bytes([1, 0]) + bssid_list([
              bssid_item("00:02:B3:10:20:30", b"KRV-Lobby", -30, 2484),
              bssid_item("00:02:B3:AA:BB:CC", b"x" * 32, -100, 2462),
          ]))
    write("bssid_list_fuzz", "cut_inside_second_item", bytes([32, 60]) + three)
    write("bssid_list_fuzz", "count_claims_more", bytes([32, 1]) + three[:4 + 104])


# The PRISM card's scan table record: length word, record number, then 62-byte rows from offset 8.
def scan_row(bssid, ssid, signal, channel, capability=0x0001, beacon=100):
    row = bytearray(62)
    struct.pack_into("<HHH", row, 0, channel, 20, signal)
    row[6:12] = mac(bssid)
    struct.pack_into("<HHH", row, 12, beacon, capability, len(ssid))
    row[18:18 + len(ssid)] = ssid
    row[50:54] = bytes([0x02, 0x04, 0x0B, 0x16])
    struct.pack_into("<H", row, 60, 0x0F)
    return row


def scan_table(rows, length_word=None):
    data_bytes = 4 + 62 * len(rows)
    word = length_word if length_word is not None else 1 + (data_bytes + 1) // 2
    return struct.pack("<HH", word, 0xFD88) + bytes(4) + b"".join(rows)


def scan_table_seeds():
    rows = [
        scan_row("00:02:B3:10:20:30", b"KRV-Lobby", 60, 6),
        scan_row("00:02:B3:10:20:31", b"quiet", 0, 1),
        scan_row("02:11:22:33:44:55", b"adhoc", 35, 11, capability=0x0012),
    ]
    # Prefix: the caller's capacity.
    write("scan_table_fuzz", "second_row_silent", bytes([32]) + scan_table(rows))
    write("scan_table_fuzz", "room_for_one", bytes([1]) + scan_table(rows))
    write("scan_table_fuzz", "length_word_claims_more",
          bytes([32]) + scan_table(rows[:2], length_word=0x0200))
    write("scan_table_fuzz", "long_ssid_skipped",
          bytes([32]) + scan_table([scan_row("00:02:B3:01:02:03", b"y" * 32, 80, 3),
                                    scan_row("00:02:B3:01:02:04", b"", 80, 3)]))


# rtnetlink dump replies as the kernel sends them: 16-byte headers, fixed parts, attributes.
NLMSG_DONE, NLMSG_ERROR = 3, 2
RTM_NEWLINK, RTM_NEWADDR, RTM_NEWROUTE = 16, 20, 24
NLM_F_MULTI = 2


def align(data):
    return data + bytes(-len(data) % 4)


def attribute(kind, data):
    return align(struct.pack("<HH", 4 + len(data), kind) + data)


def message(kind, payload, sequence=1, flags=NLM_F_MULTI):
    return align(struct.pack("<IHHII", 16 + len(payload), kind, flags, sequence, 4242) + payload)


def done(sequence=1):
    return message(NLMSG_DONE, struct.pack("<i", 0), sequence)


def link(index, name, address, flags, kind=None, arphrd=1):
    payload = struct.pack("<BxHiII", 0, arphrd, index, flags, 0)
    payload += attribute(3, name + b"\0")  # IFLA_IFNAME
    payload += attribute(1, address)  # IFLA_ADDRESS
    payload += attribute(4, struct.pack("<I", 1500))  # IFLA_MTU
    if kind is not None:
        payload += attribute(18, attribute(1, kind + b"\0"))  # IFLA_LINKINFO / IFLA_INFO_KIND
    return message(RTM_NEWLINK, payload)


def address(index, local, prefix, permanent=True):
    payload = struct.pack("<BBBBI", 2, prefix, 0x80 if permanent else 0, 0, index)
    payload += attribute(1, bytes(local))  # IFA_ADDRESS
    payload += attribute(2, bytes(local))  # IFA_LOCAL
    payload += attribute(3, b"wlan0\0")  # IFA_LABEL
    payload += attribute(8, struct.pack("<I", 0x80 if permanent else 0))  # IFA_FLAGS
    return message(RTM_NEWADDR, payload)


def route(index, gateway, metric, protocol=4, dst_len=0):
    payload = struct.pack("<BBBBBBBBI", 2, dst_len, 0, 0, 254, protocol, 0, 1, 0)
    payload += attribute(15, struct.pack("<I", 254))  # RTA_TABLE
    payload += attribute(6, struct.pack("<I", metric))  # RTA_PRIORITY
    payload += attribute(5, bytes(gateway))  # RTA_GATEWAY
    payload += attribute(4, struct.pack("<i", index))  # RTA_OIF
    return message(RTM_NEWROUTE, payload)


def netlink_seeds():
    write("netlink_dump_fuzz", "links",
          link(1, b"lo", bytes(6), 0x49, arphrd=772) +
          link(2, b"wlan0", mac("00:02:B3:10:20:40"), 0x1003) +
          link(3, b"br0", mac("00:02:B3:10:20:40"), 0x1003, kind=b"bridge") + done())
    write("netlink_dump_fuzz", "addresses",
          address(2, [192, 168, 1, 20], 24) + address(3, [10, 0, 0, 7], 8, permanent=False) + done())
    write("netlink_dump_fuzz", "routes",
          route(2, [192, 168, 1, 1], 600, protocol=16) + route(3, [10, 0, 0, 1], 100) +
          route(2, [0, 0, 0, 0], 0, dst_len=24) + done())
    refused = message(NLMSG_ERROR, struct.pack("<i", -1) + struct.pack("<IHHII", 32, 18, 5, 1, 0),
                      flags=0)
    write("netlink_dump_fuzz", "refused_after_other_sequence",
          message(RTM_NEWLINK, link(5, b"old", bytes(6), 0)[16:], sequence=7) + refused)


# The gateway's 16-byte records; bytes 12 and 13 hold the type and its argument.
def record(kind, argument=0):
    data = bytearray(16)
    data[12] = kind
    data[13] = argument & 0xFF
    return bytes(data)


def record_seeds():
    presenting = (record(4) + record(6, 2) + record(6, 1) + record(3) + record(1) + record(2) +
                  record(1))
    # Prefix: the byte that chooses where the stream is cut.
    write("gateway_records_fuzz", "queued_then_presenting", bytes([5]) + presenting)
    write("gateway_records_fuzz", "refused_then_partial",
          bytes([12]) + record(4) + record(5) + record(9, -3) + record(6, -1)[:9])
    write("gateway_records_fuzz", "one_byte_pieces", bytes([0]) + record(3) + record(6, 127))


def sealed_text_seeds(library_path):
    keyforge = ctypes.CDLL(library_path)
    encrypt = keyforge.Wep_Encrypt
    encrypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                        ctypes.c_int32, ctypes.c_int32]
    card_mac = b"0002B3A1C4D5"
    identity = bytes([0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67])
    texts = {
        "keys_64bit": (b"0123456789" + b"ABCDEF0123" + b"1122334455" + b"A1B2C3D4E5", 0, 0),
        "keys_128bit": (b"00112233445566778899AABBCC" * 4, 0, 0),
        "passphrase": (b"conference room", 0, 1),
        "stamp": (b"profile 3", 1, 0),
    }
    for name, (text, stamp, generated) in texts.items():
        output = ctypes.create_string_buffer(256)
        if encrypt(card_mac, identity, text, output, stamp, generated) != 1:
            sys.exit(f"KeyForge refused to seal the {name} seed")
        write("sealed_text_fuzz", name, output.value)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bssid_seeds()
    scan_table_seeds()
    netlink_seeds()
    record_seeds()
    sealed_text_seeds(sys.argv[1])


if __name__ == "__main__":
    main()
