/* WEP key texts for PRISM card profiles, loaded as libKeyForge.so.
 *
 * A key text is a short printable text that carries either the four WEP keys of a profile, the
 * passphrase they are generated from, or a stamp, enciphered and authenticated under a key
 * derived from the card: its MAC text (exactly 12 upper-case hexadecimal digits) and the 12
 * bytes of card identity data. A text only reads back on the card that wrote it.
 *
 * Every text buffer passed in or out holds KEYFORGE_TEXT_BYTES bytes; output is always
 * zero-terminated inside that bound, and a result that would not fit makes the call fail rather
 * than write further. Functions return 1 on success and 0 on failure; on failure every output
 * buffer holds the empty text.
 *
 * Text layout: two marker characters, then base64 of nonce (12 bytes), payload and tag (16
 * bytes). The first marker is 'l' when the text belongs to keys generated from a passphrase and
 * 'h' when the keys are given as hexadecimal; the second is 'm' for a stamp and 'k' for key
 * material. A text for a payload of P bytes is 2 + 4 * ceil((P + 28) / 3) characters: 66 for
 * four 5-byte keys, 110 for four 13-byte keys, so either still fits a 260-byte registry value
 * after a 128-character profile path. Payloads above 161 bytes do not fit and are refused.
 */
#ifndef SHOWCAST_OUTSIDE_KEYFORGE_KEYFORGE_API_H
#define SHOWCAST_OUTSIDE_KEYFORGE_KEYFORGE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of every text buffer, terminating zero included. */
#define KEYFORGE_TEXT_BYTES 256
/* Bytes of card identity data that a text is bound to. */
#define KEYFORGE_IDENTITY_BYTES 12
/* Characters of the MAC text (upper-case hexadecimal, no separators). */
#define KEYFORGE_MAC_TEXT_CHARS 12

/* Reports whether key texts can be handled for a driver generation: wepGenMode 0 (older
 * drivers) or 1 (drivers that generate keys from a passphrase) gives 1; texts are the same for
 * both. Any other value gives 0. */
int32_t Wep_Init(uint8_t wepGenMode);

/* Seals input into output for the card (macText, identity).
 * stampFlag != 0: input is a stamp (any text, stored only to mark the profile);
 * stampFlag == 0 and generatedFlag == 0: input is the four keys as hexadecimal digits back to
 *   back (either case, even count, possibly empty), stored as bytes;
 * stampFlag == 0 and generatedFlag != 0: input is the passphrase the keys are generated from
 *   (not empty).
 * generatedFlag != 0 makes the text start with 'l'. */
int32_t Wep_Encrypt(const char* macText, const uint8_t* identity, const char* input, char* output,
                    int32_t stampFlag, int32_t generatedFlag);

/* Opens a key-material text written by Wep_Encrypt for the same card. keysHex receives the four
 * keys as upper-case hexadecimal, 2 * keyLengthBytes digits each (keyLengthBytes 5 or 13).
 * generatedFlag != 0: the text must hold a passphrase; it goes to keyText and the keys are
 * generated from it as Wep_GenWepKeys does. generatedFlag == 0: the text must hold exactly
 * four keys of keyLengthBytes; keyText receives the empty text. Fails for another card, a
 * changed text, a stamp, or a text of the other kind. */
int32_t Wep_Decrypt(const char* macText, const uint8_t* identity, const char* storedText,
                    char* keysHex, char* keyText, int32_t keyLengthBytes, int32_t generatedFlag);

/* Generates four keys from a non-empty passphrase into keysHex as Wep_Decrypt writes them.
 * keyLengthBytes 5: the passphrase is folded by XOR into a 32-bit seed that drives the linear
 * congruential generator x = x * 0x343FD + 0x269EC3, each key byte being bits 16-23 of x, for
 * four different keys. keyLengthBytes 13: MD5 of the passphrase repeated to 64 bytes, its
 * first 13 bytes used for all four keys. */
int32_t Wep_GenWepKeys(const char* keyText, int32_t keyLengthBytes, char* keysHex);

#ifdef __cplusplus
}
#endif

#endif
