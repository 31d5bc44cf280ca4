/* Reachability checks for IPv4 hosts, loaded as libEchoProbe.so.
 *
 * Addresses are IPv4 dotted texts ("192.168.1.10"). Every wait is bounded by a setting read from
 * the environment at each call; a value that is not a positive integer of at most 60000 leaves
 * the default:
 *   SHOWCAST_PING_TIMEOUT_MS          wait for one echo reply (default 1000)
 *   SHOWCAST_FREE_ADDRESS_TIMEOUT_MS  whole search for free addresses (default 3000)
 *
 * Echo requests go out on an unprivileged ICMP datagram socket where net.ipv4.ping_group_range
 * covers the caller's group, else on a raw socket (needs CAP_NET_RAW). No function throws.
 */
#ifndef SHOWCAST_OUTSIDE_ECHOPROBE_ECHOPROBE_API_H
#define SHOWCAST_OUTSIDE_ECHOPROBE_ECHOPROBE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of one address slot written by GetFreeIPAddress, terminating zero included. */
#define ECHOPROBE_ADDRESS_SLOT_BYTES 16

/* Checks that an ICMP socket of either kind can be opened: 0 when it can, 1 when not. */
int32_t PingInit(void);

/* Sends one echo request to address: 0 when its reply came back within the ping timeout,
 * 1 otherwise (null or malformed text, no reply, no usable socket). */
int32_t StartPing(const char* address);

/* Writes up to count free addresses of the subnet of the local interface that holds ownAddress
 * into out, one zero-terminated dotted text per ECHOPROBE_ADDRESS_SLOT_BYTES slot, out needing
 * count slots. An address is free when it neither answers an echo request nor shows up in the
 * neighbour table with a hardware address. Returns how many were written; 0 for null pointers,
 * count < 1, or an ownAddress held by no interface. */
int32_t GetFreeIPAddress(const char* ownAddress, char* out, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
