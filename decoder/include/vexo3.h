/* libvexo3: the image decoder library.
 *
 * One grey image in (8 bits a pixel, rows without padding), the first symbol read out.
 * Every function answers 1 on success and 0 on failure. A decoding session:
 *
 *     ZPT_SE_VexoDec_Init();                                   // every option to its default
 *     ZPT_SE_VexoDec_Set(VEXO_ID_QR_ENABLE, VEXO_ON);          // Init leaves the symbologies
 *     ZPT_SE_VexoDec_Set(VEXO_ID_CODE128_ENABLE, VEXO_ON);     // off: switch on what you read
 *     ZPT_SE_VexoDec_Set(VEXO_ID_AIM_PREFIX, VEXO_ON);         // optional: "]Q1" before the text
 *     for each frame:
 *         if (width > VEXO_MAX_FRAME_SIDE || height > VEXO_MAX_FRAME_SIDE ||
 *             (uint64_t)width * height > VEXO_MAX_FRAME_PIXELS)
 *             scale it down first;                             // else Decode answers 0
 *         ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_WIDTH, width);      // also the row stride
 *         ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_HEIGHT, height);
 *         ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_PIXELS, (uint64_t)(uintptr_t)pixels);
 *         if (ZPT_SE_VexoDec_Decode() == 1) {
 *             uint32_t code = 0, length = 0;
 *             char text[4096];
 *             TEXT_DESC d = {sizeof d, sizeof text, 0, 0, text};
 *             ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_CODE_ID, &code);   // VEXO_CODE_QR, ...
 *             ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_TEXT, &d);         // d.length bytes, no terminator
 *             ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_LENGTH, &length);  // d.length < length: cut
 *         }
 *
 * The result text is the symbol's bytes as it encodes them: no character set is converted
 * (ISO 8859-1, Shift JIS, UTF-8 ... stay the bytes they are; the caller converts), and the
 * text may hold any byte, NUL included. An ECI is written where it stands in the data as a
 * backslash and six decimal digits ("\000026"); a backslash of the data is written as it
 * is, not doubled, so data holding a backslash and six digits reads like a designator (in
 * QR Code, Data Matrix and Aztec the AIM identifier, "]Q2", "]d4", "]z3", says that the
 * symbol holds ECIs). With VEXO_ID_AIM_PREFIX on, the three identifier bytes come first and
 * count in the length.
 *
 * A text longer than the TEXT_DESC's capacity is cut to its first capacity bytes and Get
 * still answers 1: d.length below Get VEXO_ID_RESULT_LENGTH (the whole text's length,
 * prefix included) is how the caller sees the cut. With the prefix on, a capacity of 3 or
 * less gets the text's first bytes without the prefix. A TEXT_DESC with size under 24,
 * capacity 0 or no buffer is refused (Get answers 0 and writes nothing).
 *
 * Decode answers 0 both for a frame without a symbol it can read and for a frame it does not
 * look at: no pixels, a side of 0, or a frame above the limit (a side above
 * VEXO_MAX_FRAME_SIDE or more than VEXO_MAX_FRAME_PIXELS pixels). No other error is
 * reported, so the caller checks the size before Decode and scales a larger image down. A
 * frame without a read, looked at or not, leaves VEXO_ID_RESULT_LENGTH 0 and an empty text.
 *
 * Threads: the library keeps all of its state in static storage, takes no lock and
 * allocates nothing. Init, Set, Get, Decode and ZPT_SE_VexoConnect_Init may be called from
 * any thread, but from one thread at a time: the caller serialises them (the scanner
 * runtime calls them from its decode thread). The pixels must stay valid and unchanged
 * until Decode returns; the result read back by Get belongs to the last Decode. Only
 * X3_Dec_TSI, which has no state, may run on any thread at any time.
 *
 * Property ids: a group (id & VEXO_GROUP_MASK) and a sub-id (the low byte). Set takes the
 * value codes below (VEXO_ON, VEXO_OFF, ...) or a plain number (lengths, counts); Get of a
 * group's sub-id writes a uint32_t. A Set that the library refuses (an unknown id, a value
 * the sub-id does not take) answers 0 and changes nothing. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VEXO3_EXPORT __attribute__((visibility("default")))
#else
#define VEXO3_EXPORT
#endif

/* Output descriptor of every text that Get returns. The caller fills size (at least 24),
 * capacity (at least 1) and buffer; Get writes length (bytes written, no terminator
 * counted). A longer text is cut to the capacity (see above for the result text). */
typedef struct TEXT_DESC {
    uint32_t size;
    uint32_t capacity;
    uint32_t length;
    uint32_t reserved;
    char *buffer;
} TEXT_DESC;

/* Region of interest of Set/Get VEXO_ID_ROI_RECORD, in pixels. */
typedef struct ROI_RECORD {
    int32_t top;
    int32_t left;
    int32_t right;
    int32_t bottom;
    int32_t enabled;
} ROI_RECORD;

/* Build stamp answered by X3_Dec_TSI. */
#define VEXO_BUILD_STAMP 20151223

/* Value codes of Set and Get. Where a sub-id takes anything else it is a plain number. */
#define VEXO_OFF 0x10000u
#define VEXO_ON 0x10001u
#define VEXO_FNC1_AS_GS 0x10002u           /* Code 128 family: FNC1 in the data written as 0x1D */
#define VEXO_FNC1_AS_TILDE 0x10003u        /* ... written as '~' */
#define VEXO_ISBN_CHECK_SENT 0x10004u      /* ISBN: the 10-character form with its check character */
#define VEXO_ISBN_CHECK_NOT_SENT 0x10005u  /* ISBN: the 13 digits */
#define VEXO_CHECK_NONE 0x10006u           /* check character not verified (Code 11, MSI: no check) */
#define VEXO_CHECK_VERIFY 0x10007u         /* check character verified */
#define VEXO_CODE11_CHECK_ONE 0x10008u     /* Code 11: one check digit (C) */
#define VEXO_CODE11_CHECK_TWO 0x10009u     /* two (C and K) */
#define VEXO_CODE11_CHECK_TWO_MOD9 0x1000Au /* two (C and a modulo-9 digit) */
#define VEXO_CODE11_CHECK_AUTO 0x1000Bu    /* one up to 10 characters, else C and K */
#define VEXO_CODE11_CHECK_AUTO_MOD9 0x1000Cu /* one up to 10 characters, else C and modulo 9 */
#define VEXO_MSI_CHECK_MOD10 0x1000Du      /* MSI: one modulo-10 digit */
#define VEXO_MSI_CHECK_MOD10_MOD10 0x1000Eu /* two modulo-10 digits */
#define VEXO_MSI_CHECK_MOD10_MOD11 0x1000Fu /* a modulo-10 and a modulo-11 digit */
#define VEXO_COMMON_2D_KEEP 0x10010u       /* 2D common mode: accepted, nothing changes */
#define VEXO_COMMON_2D_MODE_0 0x10011u
#define VEXO_COMMON_2D_MODE_1 0x10012u
#define VEXO_COMMON_2D_MODE_2 0x10013u
#define VEXO_CODABAR_STYLE_0 0x10014u      /* Codabar: letter set of the start and stop written, 0-3 */
#define VEXO_CODABAR_STYLE_1 0x10015u
#define VEXO_CODABAR_STYLE_2 0x10016u
#define VEXO_CODABAR_STYLE_3 0x10017u
/* 2D read modes 1-3: the QR Code, Data Matrix and Aztec finders search dark modules on a
 * light ground, light on dark, or both. */
#define VEXO_READ_DARK_ON_LIGHT 0x10018u
#define VEXO_READ_LIGHT_ON_DARK 0x10019u
#define VEXO_READ_BOTH 0x1001Au

/* Property ids handled by the interface itself. */
#define VEXO_ID_IMAGE_PIXELS 0x100100u     /* Set: const uint8_t * (the whole 64-bit value) */
#define VEXO_ID_IMAGE_WIDTH 0x100101u      /* Set: pixels, also the row stride */
#define VEXO_ID_IMAGE_HEIGHT 0x100102u     /* Set: rows */
#define VEXO_ID_EXTRA_GEOMETRY 0x100212u   /* Set 0/1, Get: accept only symbols centred in the ROI */
#define VEXO_ID_ROI_PERCENT 0x100213u      /* Set/Get: centred ROI in percent of the frame */
#define VEXO_ID_ROI_RECORD 0x100214u       /* Set: ROI_RECORD *, Get: ROI_RECORD */
#define VEXO_ID_SMOOTHING 0x100215u        /* Set: 1 smooths every second frame */
#define VEXO_ID_ROI_LEFT 0x100216u
#define VEXO_ID_ROI_RIGHT 0x100217u
#define VEXO_ID_ROI_TOP 0x100218u
#define VEXO_ID_ROI_BOTTOM 0x100219u
#define VEXO_ID_ROI_ENABLE 0x10021au       /* Set: applies the four edge words */
#define VEXO_ID_BANNER 0x100400u           /* Get: TEXT_DESC */
#define VEXO_ID_VERSION_LIST 0x100401u     /* Get: TEXT_DESC */
#define VEXO_ID_RESULT_STATUS 0x100500u    /* Get: uint32_t */
#define VEXO_ID_RESULT_CODE_ID 0x100501u   /* Get: uint32_t */
#define VEXO_ID_RESULT_TEXT 0x100502u      /* Get: TEXT_DESC, the text cut to its capacity */
#define VEXO_ID_RESULT_LENGTH 0x100503u    /* Get: uint32_t, the whole text's length (0: no read) */
#define VEXO_ID_RESULT_WORD 0x100504u      /* Get: uint32_t */
#define VEXO_ID_EXTERNAL_SYMBOLOGY 0x100513u /* Get: uint32_t, the host's symbology number of the last read */
#define VEXO_ID_OPTION_BIT1 0x100515u      /* Set/Get boolean: pair two linear symbols of one image */
#define VEXO_ID_OPTION_BIT0 0x100516u      /* Set/Get boolean: with BIT1, pair any two */
#define VEXO_ID_JOINED_COUNT 0x100517u     /* Get: uint32_t */
#define VEXO_ID_AIM_PREFIX 0x100600u       /* Set boolean: put the 3-byte AIM identifier before the text */

/* Ids the interface accepts and keeps without effect on decoding. */
#define VEXO_ID_UNUSED_100202 0x100202u    /* Set: any value, ignored */
#define VEXO_ID_UNUSED_100210 0x100210u    /* Set: any value, ignored */
#define VEXO_ID_UNUSED_FLAG_400000 0x400000u /* Set boolean, stored, read by nothing */
#define VEXO_ID_UNUSED_400001 0x400001u    /* Set: any value, ignored */
#define VEXO_ID_UNUSED_WORD_400009 0x400009u /* Set: low 16 bits stored, read by nothing */
#define VEXO_ID_UNUSED_WORD_40000A 0x40000Au /* Set: low 16 bits stored, read by nothing */

/* ---- Property groups. Sub-id 0 of every symbology group switches it on (VEXO_ON) or off. */
#define VEXO_GROUP_MASK 0xFFFFFF00u

/* Linear symbologies. "Boolean" sub-ids take VEXO_ON / VEXO_OFF; lengths are 1-255,
 * inclusive, and a minimum above the maximum is stored as given. */
#define VEXO_GROUP_CODE128 0x10000u
#define VEXO_GROUP_GS1_128 0x10100u
#define VEXO_GROUP_CODE128_FNC1_SECOND 0x10200u /* Code 128 with FNC1 in second position */
#define VEXO_GROUP_ISBT128 0x10300u
#define VEXO_GROUP_EAN8 0x10400u
#define VEXO_GROUP_EAN13 0x10500u
#define VEXO_GROUP_ISSN 0x10600u
#define VEXO_GROUP_ISBN 0x10700u
#define VEXO_GROUP_UPCE 0x10800u
#define VEXO_GROUP_UPCA 0x10900u
#define VEXO_GROUP_ITF 0x10A00u                /* Interleaved 2 of 5 */
#define VEXO_GROUP_ITF6 0x10B00u
#define VEXO_GROUP_ITF14 0x10C00u
#define VEXO_GROUP_ITF14_W49 0x10D00u          /* 14-digit ITF, check weights 4/9 */
#define VEXO_GROUP_ITF12_W49 0x10E00u          /* 12-digit ITF, check weights 4/9 */
#define VEXO_GROUP_C25_VARIANT_B 0x10F00u      /* 2 of 5 variant B */
#define VEXO_GROUP_MATRIX25 0x11000u
#define VEXO_GROUP_INDUSTRIAL25 0x11100u
#define VEXO_GROUP_IATA25 0x11200u
#define VEXO_GROUP_CODE39 0x11400u
#define VEXO_GROUP_CODABAR 0x11500u
#define VEXO_GROUP_CODE93 0x11600u
#define VEXO_GROUP_CODE11 0x11700u
#define VEXO_GROUP_PLESSEY 0x11800u
#define VEXO_GROUP_MSI 0x11900u
#define VEXO_GROUP_DATABAR 0x11A00u
#define VEXO_GROUP_SPARE_11B00 0x11B00u        /* no symbology: values checked, nothing stored */
#define VEXO_GROUP_COMPOSITE 0x11C00u          /* GS1 composite components */
#define VEXO_GROUP_C25_VARIANT_A 0x11D00u      /* 2 of 5 variant A */

/* Code 128, GS1-128, Code 128 with FNC1 in second position. */
#define VEXO_ID_CODE128_ENABLE 0x10000u
#define VEXO_ID_CODE128_MIN_LENGTH 0x10001u
#define VEXO_ID_CODE128_MAX_LENGTH 0x10002u
#define VEXO_ID_CODE128_TRANSMIT_CHECK 0x10003u
#define VEXO_ID_CODE128_FNC1_OUTPUT 0x10004u     /* VEXO_FNC1_AS_GS / VEXO_FNC1_AS_TILDE */
#define VEXO_ID_CODE128_RESET_PER_LINE 0x10005u  /* boolean: read state cleared before every scan line */
#define VEXO_ID_GS1_128_ENABLE 0x10100u
#define VEXO_ID_GS1_128_MIN_LENGTH 0x10101u
#define VEXO_ID_GS1_128_MAX_LENGTH 0x10102u
#define VEXO_ID_GS1_128_TRANSMIT_CHECK 0x10103u
#define VEXO_ID_GS1_128_FNC1_OUTPUT 0x10104u
#define VEXO_ID_GS1_128_RESET_PER_LINE 0x10105u
#define VEXO_ID_CODE128_FNC1_SECOND_ENABLE 0x10200u
#define VEXO_ID_CODE128_FNC1_SECOND_MIN_LENGTH 0x10201u
#define VEXO_ID_CODE128_FNC1_SECOND_MAX_LENGTH 0x10202u
#define VEXO_ID_CODE128_FNC1_SECOND_TRANSMIT_CHECK 0x10203u
#define VEXO_ID_CODE128_FNC1_SECOND_FNC1_OUTPUT 0x10204u
#define VEXO_ID_CODE128_FNC1_SECOND_RESET_PER_LINE 0x10205u
#define VEXO_ID_ISBT128_ENABLE 0x10300u

/* EAN/UPC. ADDON2 and ADDON5 admit a 2- or 5-digit add-on; ADDON_REQUIRED reads only
 * symbols that carry one (Get answers VEXO_ON when either of its two bits is set). */
#define VEXO_ID_EAN8_ENABLE 0x10400u
#define VEXO_ID_EAN8_TRANSMIT_CHECK 0x10401u
#define VEXO_ID_EAN8_ADDON2 0x10402u
#define VEXO_ID_EAN8_ADDON5 0x10403u
#define VEXO_ID_EAN8_EXTEND 0x10404u             /* boolean: five leading zeros make 13 digits */
#define VEXO_ID_EAN8_EXTENDED_AS_EAN13 0x10405u  /* boolean: an extended symbol reports as EAN-13 */
#define VEXO_ID_EAN8_ADDON_REQUIRED 0x10406u
#define VEXO_ID_EAN13_ENABLE 0x10500u
#define VEXO_ID_EAN13_TRANSMIT_CHECK 0x10501u
#define VEXO_ID_EAN13_ADDON2 0x10502u
#define VEXO_ID_EAN13_ADDON5 0x10503u
#define VEXO_ID_EAN13_ADDON_REQUIRED 0x10504u
#define VEXO_ID_ISSN_ENABLE 0x10600u
#define VEXO_ID_ISSN_ADDON2 0x10601u
#define VEXO_ID_ISSN_ADDON5 0x10602u
#define VEXO_ID_ISSN_ADDON_REQUIRED 0x10603u
#define VEXO_ID_ISBN_ENABLE 0x10700u
#define VEXO_ID_ISBN_TRANSMIT_CHECK 0x10701u     /* VEXO_ISBN_CHECK_SENT / VEXO_ISBN_CHECK_NOT_SENT */
#define VEXO_ID_ISBN_ADDON2 0x10702u
#define VEXO_ID_ISBN_ADDON5 0x10703u
#define VEXO_ID_ISBN_ADDON_REQUIRED 0x10704u
#define VEXO_ID_UPCE_ENABLE 0x10800u
#define VEXO_ID_UPCE_TRANSMIT_CHECK 0x10801u
#define VEXO_ID_UPCE_ADDON2 0x10802u
#define VEXO_ID_UPCE_ADDON5 0x10803u
#define VEXO_ID_UPCE_PREAMBLE 0x10804u           /* boolean: the number system digit is sent */
#define VEXO_ID_UPCE_EXPAND 0x10805u             /* boolean: expanded to the UPC-A digits */
#define VEXO_ID_UPCE_EXPANDED_AS_UPCA 0x10806u   /* boolean: an expanded symbol reports as UPC-A */
#define VEXO_ID_UPCE_ADDON_REQUIRED 0x10807u
/* Set only (Get answers 0), VEXO_ON chooses the preamble: */
#define VEXO_ID_UPCE_PREAMBLE_NONE 0x1080Au      /* no preamble (either value) */
#define VEXO_ID_UPCE_PREAMBLE_SYSTEM 0x1080Bu    /* the number system digit */
#define VEXO_ID_UPCE_PREAMBLE_ZERO_SYSTEM 0x1080Cu /* '0' and the number system digit */
#define VEXO_ID_UPCA_ENABLE 0x10900u
#define VEXO_ID_UPCA_TRANSMIT_CHECK 0x10901u
#define VEXO_ID_UPCA_ADDON2 0x10902u
#define VEXO_ID_UPCA_ADDON5 0x10903u
#define VEXO_ID_UPCA_PREAMBLE 0x10904u           /* boolean: the leading 0 is sent (13 digits) */
#define VEXO_ID_UPCA_ADDON_REQUIRED 0x10905u
/* Set only (Get answers 0), VEXO_ON chooses the preamble: */
#define VEXO_ID_UPCA_PREAMBLE_NONE 0x10907u      /* no preamble */
#define VEXO_ID_UPCA_PREAMBLE_SYSTEM 0x10908u    /* the number system digit (either value) */
#define VEXO_ID_UPCA_PREAMBLE_ZERO_SYSTEM 0x10909u /* '0' and the number system digit */
/* Coupons (a UPC-A or EAN-13 coupon with its extension): */
#define VEXO_ID_UPCA_COUPON_JOIN 0x1090Au        /* boolean: a coupon waits for its extension */
#define VEXO_ID_UPCA_COUPON_REQUIRE 0x1090Bu     /* boolean: never sent alone (wins over join) */
#define VEXO_ID_UPCA_COUPON_DATABAR_ONLY 0x1090Cu /* boolean: only the DataBar extension is sent */

/* The 2 of 5 family, Code 93, Code 11, Plessey, MSI. */
#define VEXO_ID_ITF_ENABLE 0x10A00u
#define VEXO_ID_ITF_VERIFY_CHECK 0x10A01u        /* VEXO_CHECK_VERIFY / VEXO_CHECK_NONE */
#define VEXO_ID_ITF_TRANSMIT_CHECK 0x10A02u
#define VEXO_ID_ITF_MIN_LENGTH 0x10A03u
#define VEXO_ID_ITF_MAX_LENGTH 0x10A04u
#define VEXO_ID_ITF_LENGTHS_LISTED 0x10A05u      /* boolean: only the lengths set by LENGTH_ADD */
#define VEXO_ID_ITF_LENGTH_ADD 0x10A06u          /* Set only: a length 1-64 (2k+1 and 2k+2 go together) */
#define VEXO_ID_ITF_LENGTH_REMOVE 0x10A07u       /* Set only: a length 1-64 */
#define VEXO_ID_ITF6_ENABLE 0x10B00u
#define VEXO_ID_ITF6_TRANSMIT_CHECK 0x10B01u
#define VEXO_ID_ITF14_ENABLE 0x10C00u
#define VEXO_ID_ITF14_TRANSMIT_CHECK 0x10C01u
#define VEXO_ID_ITF14_W49_ENABLE 0x10D00u
#define VEXO_ID_ITF14_W49_TRANSMIT_CHECK 0x10D01u
#define VEXO_ID_ITF12_W49_ENABLE 0x10E00u
#define VEXO_ID_ITF12_W49_TRANSMIT_CHECK 0x10E01u
#define VEXO_ID_C25_VARIANT_B_ENABLE 0x10F00u
#define VEXO_ID_C25_VARIANT_B_VERIFY_CHECK 0x10F01u
#define VEXO_ID_C25_VARIANT_B_TRANSMIT_CHECK 0x10F02u
#define VEXO_ID_C25_VARIANT_B_MIN_LENGTH 0x10F03u
#define VEXO_ID_C25_VARIANT_B_MAX_LENGTH 0x10F04u
#define VEXO_ID_MATRIX25_ENABLE 0x11000u
#define VEXO_ID_MATRIX25_VERIFY_CHECK 0x11001u
#define VEXO_ID_MATRIX25_TRANSMIT_CHECK 0x11002u
#define VEXO_ID_MATRIX25_MIN_LENGTH 0x11003u
#define VEXO_ID_MATRIX25_MAX_LENGTH 0x11004u
#define VEXO_ID_INDUSTRIAL25_ENABLE 0x11100u
#define VEXO_ID_INDUSTRIAL25_VERIFY_CHECK 0x11101u
#define VEXO_ID_INDUSTRIAL25_TRANSMIT_CHECK 0x11102u
#define VEXO_ID_INDUSTRIAL25_MIN_LENGTH 0x11103u
#define VEXO_ID_INDUSTRIAL25_MAX_LENGTH 0x11104u
#define VEXO_ID_IATA25_ENABLE 0x11200u
#define VEXO_ID_IATA25_VERIFY_CHECK 0x11201u
#define VEXO_ID_IATA25_TRANSMIT_CHECK 0x11202u
#define VEXO_ID_IATA25_MIN_LENGTH 0x11203u
#define VEXO_ID_IATA25_MAX_LENGTH 0x11204u
#define VEXO_ID_C25_VARIANT_A_ENABLE 0x11D00u
#define VEXO_ID_C25_VARIANT_A_VERIFY_CHECK 0x11D01u
#define VEXO_ID_C25_VARIANT_A_TRANSMIT_CHECK 0x11D02u /* any other value is accepted unchanged */
#define VEXO_ID_C25_VARIANT_A_MIN_LENGTH 0x11D03u
#define VEXO_ID_C25_VARIANT_A_MAX_LENGTH 0x11D04u
#define VEXO_ID_CODE93_ENABLE 0x11600u
#define VEXO_ID_CODE93_VERIFY_CHECK 0x11601u
#define VEXO_ID_CODE93_TRANSMIT_CHECK 0x11602u
#define VEXO_ID_CODE93_MIN_LENGTH 0x11603u
#define VEXO_ID_CODE93_MAX_LENGTH 0x11604u
#define VEXO_ID_CODE11_ENABLE 0x11700u
#define VEXO_ID_CODE11_CHECK_MODE 0x11701u       /* VEXO_CHECK_NONE or VEXO_CODE11_CHECK_... */
#define VEXO_ID_CODE11_TRANSMIT_CHECK 0x11702u
#define VEXO_ID_CODE11_MIN_LENGTH 0x11703u
#define VEXO_ID_CODE11_MAX_LENGTH 0x11704u
#define VEXO_ID_PLESSEY_ENABLE 0x11800u
#define VEXO_ID_PLESSEY_VERIFY_CHECK 0x11801u
#define VEXO_ID_PLESSEY_TRANSMIT_CHECK 0x11802u
#define VEXO_ID_PLESSEY_MIN_LENGTH 0x11803u
#define VEXO_ID_PLESSEY_MAX_LENGTH 0x11804u
#define VEXO_ID_MSI_ENABLE 0x11900u
#define VEXO_ID_MSI_CHECK_MODE 0x11901u          /* VEXO_CHECK_NONE or VEXO_MSI_CHECK_... */
#define VEXO_ID_MSI_TRANSMIT_CHECK 0x11902u
#define VEXO_ID_MSI_MIN_LENGTH 0x11903u
#define VEXO_ID_MSI_MAX_LENGTH 0x11904u

/* Code 39, Codabar. */
#define VEXO_ID_CODE39_ENABLE 0x11400u
#define VEXO_ID_CODE39_VERIFY_CHECK 0x11401u     /* modulo 43 */
#define VEXO_ID_CODE39_TRANSMIT_CHECK 0x11402u
#define VEXO_ID_CODE39_TRANSMIT_START_STOP 0x11403u /* boolean: the '*' characters are sent */
#define VEXO_ID_CODE39_FULL_ASCII 0x11404u
#define VEXO_ID_CODE39_MIN_LENGTH 0x11405u
#define VEXO_ID_CODE39_MAX_LENGTH 0x11406u
/* Code 32 (Italian pharmacode). Any value other than VEXO_ON/VEXO_OFF is accepted unchanged,
 * and Get answers 1 or 0. */
#define VEXO_ID_CODE39_CODE32_PREFIX_A 0x11407u  /* Code 32 numbers sent with a leading 'A' */
#define VEXO_ID_CODE39_CODE32 0x11408u           /* Code 32 symbols converted to their number */
#define VEXO_ID_CODABAR_ENABLE 0x11500u
#define VEXO_ID_CODABAR_VERIFY_CHECK 0x11501u
#define VEXO_ID_CODABAR_TRANSMIT_CHECK 0x11502u
#define VEXO_ID_CODABAR_TRANSMIT_START_STOP 0x11503u
#define VEXO_ID_CODABAR_START_STOP_STYLE 0x11504u /* VEXO_CODABAR_STYLE_0..3 (others: style 0) */
#define VEXO_ID_CODABAR_MIN_LENGTH 0x11505u
#define VEXO_ID_CODABAR_MAX_LENGTH 0x11506u

/* GS1 DataBar and composites. */
#define VEXO_ID_DATABAR_ENABLE 0x11A00u
#define VEXO_ID_DATABAR_PREFIX_01 0x11A01u       /* boolean: the text starts with the AI "01" */
#define VEXO_ID_DATABAR_MAX_LENGTH 0x11A02u
#define VEXO_ID_DATABAR_MIN_LENGTH 0x11A03u
#define VEXO_ID_COMPOSITE_ENABLE 0x11C00u
#define VEXO_ID_COMPOSITE_ON_EAN_UPC 0x11C01u    /* boolean: EAN/UPC symbols are searched for a component */
#define VEXO_ID_SPARE_11B00_SWITCH0 0x11B00u     /* boolean; Get answers VEXO_OFF */
#define VEXO_ID_SPARE_11B00_NUMBER1 0x11B01u     /* 1-255; Get answers 0 */
#define VEXO_ID_SPARE_11B00_NUMBER2 0x11B02u     /* 1-255; Get answers 0 */
#define VEXO_ID_SPARE_11B00_SWITCH3 0x11B03u     /* boolean; Get answers VEXO_OFF */

/* 2D symbologies. Lengths are 1-65535; the symbol count (symbols read and joined, structured
 * append) is 1-15, Han Xin Code 1-14; COUNT_EXACT on requires the configured count, off
 * takes the count the symbols record; a READ_MODE Set never fails (an unknown value stores
 * VEXO_READ_DARK_ON_LIGHT). OPTION_BIT sub-ids keep a bit of the symbology's word for the
 * host to read back. */
#define VEXO_GROUP_COMMON_2D 0x20000u
#define VEXO_GROUP_PDF417 0x20100u
#define VEXO_GROUP_QR 0x20200u
#define VEXO_GROUP_AZTEC 0x20300u
#define VEXO_GROUP_DATAMATRIX 0x20400u
#define VEXO_GROUP_MAXICODE 0x20500u
#define VEXO_GROUP_SPARE_20600 0x20600u        /* no decoder: stored and answered only */
#define VEXO_GROUP_HANXIN 0x20700u             /* Han Xin Code, "CS Code" in the version list */
#define VEXO_GROUP_MICROPDF417 0x20800u
#define VEXO_GROUP_MICROQR 0x20900u
#define VEXO_GROUP_SPARE_20F00 0x20F00u        /* no decoder: stored and answered only */
#define VEXO_GROUP_SPARE_21400 0x21400u        /* no decoder: stored and answered only */

#define VEXO_ID_COMMON_2D_MODE 0x20000u          /* VEXO_COMMON_2D_...; read by no decoder */

#define VEXO_ID_PDF417_ENABLE 0x20100u
#define VEXO_ID_PDF417_MIN_LENGTH 0x20101u
#define VEXO_ID_PDF417_MAX_LENGTH 0x20102u
#define VEXO_ID_PDF417_SYMBOL_COUNT 0x20103u
#define VEXO_ID_PDF417_COUNT_EXACT 0x20104u
#define VEXO_ID_PDF417_READ_MODE 0x20105u
#define VEXO_ID_PDF417_OPTION_BIT7 0x20106u
#define VEXO_ID_QR_ENABLE 0x20200u
#define VEXO_ID_QR_MIN_LENGTH 0x20201u
#define VEXO_ID_QR_MAX_LENGTH 0x20202u
#define VEXO_ID_QR_SYMBOL_COUNT 0x20203u
#define VEXO_ID_QR_COUNT_EXACT 0x20204u
#define VEXO_ID_QR_READ_MODE 0x20205u
#define VEXO_ID_QR_OPTION_BIT7 0x20206u
#define VEXO_ID_QR_OPTION_BIT8 0x20207u
#define VEXO_ID_QR_OPTION_BIT9 0x20208u
#define VEXO_ID_AZTEC_ENABLE 0x20300u
#define VEXO_ID_AZTEC_MIN_LENGTH 0x20301u
#define VEXO_ID_AZTEC_MAX_LENGTH 0x20302u
#define VEXO_ID_AZTEC_SYMBOL_COUNT 0x20303u
#define VEXO_ID_AZTEC_COUNT_EXACT 0x20304u
#define VEXO_ID_AZTEC_READ_MODE 0x20305u
#define VEXO_ID_AZTEC_OPTION_BIT7 0x20306u
/* Data Matrix numbers its sub-ids in its own order. */
#define VEXO_ID_DATAMATRIX_ENABLE 0x20400u
#define VEXO_ID_DATAMATRIX_MIN_LENGTH 0x20401u
#define VEXO_ID_DATAMATRIX_MAX_LENGTH 0x20402u
#define VEXO_ID_DATAMATRIX_COUNT_EXACT 0x20403u
#define VEXO_ID_DATAMATRIX_SYMBOL_COUNT 0x20404u
#define VEXO_ID_DATAMATRIX_SQUARE_ONLY 0x20405u  /* boolean, on after Init: rectangles are not read */
#define VEXO_ID_DATAMATRIX_READ_MODE 0x20406u
#define VEXO_ID_DATAMATRIX_OPTION_BIT7 0x20407u
#define VEXO_ID_DATAMATRIX_CODEWORD_DUMP 0x20408u
#define VEXO_ID_DATAMATRIX_LEADING_PAD 0x20409u  /* boolean: a message may start with a pad */
#define VEXO_ID_DATAMATRIX_SEGMENT_FINDER 0x2040Au /* boolean: the segment finder alone */
#define VEXO_ID_DATAMATRIX_LIMIT_LAYOUTS 0x2040Bu /* boolean: squares of one or 2 x 2 regions only */
#define VEXO_ID_MAXICODE_ENABLE 0x20500u
#define VEXO_ID_MAXICODE_MIN_LENGTH 0x20501u
#define VEXO_ID_MAXICODE_MAX_LENGTH 0x20502u
#define VEXO_ID_MAXICODE_SYMBOL_COUNT 0x20503u
#define VEXO_ID_MAXICODE_COUNT_EXACT 0x20504u
#define VEXO_ID_MAXICODE_READ_MODE 0x20505u
#define VEXO_ID_MAXICODE_OPTION_BIT7 0x20506u
#define VEXO_ID_SPARE_20600_ENABLE 0x20600u
#define VEXO_ID_SPARE_20600_MIN_LENGTH 0x20601u
#define VEXO_ID_SPARE_20600_MAX_LENGTH 0x20602u
#define VEXO_ID_SPARE_20600_COUNT_EXACT 0x20603u
#define VEXO_ID_SPARE_20600_SYMBOL_COUNT 0x20604u
#define VEXO_ID_SPARE_20600_READ_MODE 0x20605u
#define VEXO_ID_SPARE_20600_OPTION_BIT7 0x20606u
#define VEXO_ID_SPARE_20600_NUMBER 0x20607u      /* 1-15 */
#define VEXO_ID_HANXIN_ENABLE 0x20700u
#define VEXO_ID_HANXIN_MIN_LENGTH 0x20701u
#define VEXO_ID_HANXIN_MAX_LENGTH 0x20702u
#define VEXO_ID_HANXIN_SYMBOL_COUNT 0x20703u     /* 1-14 */
#define VEXO_ID_HANXIN_COUNT_EXACT 0x20704u
#define VEXO_ID_HANXIN_READ_MODE 0x20705u
#define VEXO_ID_HANXIN_OPTION_BIT7 0x20706u
#define VEXO_ID_MICROPDF417_ENABLE 0x20800u
#define VEXO_ID_MICROPDF417_MIN_LENGTH 0x20801u
#define VEXO_ID_MICROPDF417_MAX_LENGTH 0x20802u
#define VEXO_ID_MICROPDF417_SYMBOL_COUNT 0x20803u
#define VEXO_ID_MICROPDF417_COUNT_EXACT 0x20804u
#define VEXO_ID_MICROPDF417_READ_MODE 0x20805u   /* Get only */
#define VEXO_ID_MICROPDF417_OPTION_BIT7 0x20806u /* Get only */
#define VEXO_ID_MICROQR_ENABLE 0x20900u
#define VEXO_ID_MICROQR_MIN_LENGTH 0x20901u
#define VEXO_ID_MICROQR_MAX_LENGTH 0x20902u
#define VEXO_ID_SPARE_20F00_ENABLE 0x20F00u
#define VEXO_ID_SPARE_20F00_MIN_LENGTH 0x20F01u
#define VEXO_ID_SPARE_20F00_MAX_LENGTH 0x20F02u
#define VEXO_ID_SPARE_20F00_SYMBOL_COUNT 0x20F03u
#define VEXO_ID_SPARE_20F00_COUNT_EXACT 0x20F04u
#define VEXO_ID_SPARE_20F00_READ_MODE 0x20F05u
#define VEXO_ID_SPARE_20F00_OPTION_BIT7 0x20F06u
#define VEXO_ID_SPARE_21400_ENABLE 0x21400u
#define VEXO_ID_SPARE_21400_MIN_LENGTH 0x21401u
#define VEXO_ID_SPARE_21400_MAX_LENGTH 0x21402u

/* The result group (Get only) and the identifier prefix: VEXO_ID_RESULT_... and
 * VEXO_ID_AIM_PREFIX above. */
#define VEXO_GROUP_RESULT 0x100500u
#define VEXO_GROUP_AIM_PREFIX 0x100600u

/* Every symbology that a decoder reads, by its group: X(group, name). */
#define VEXO_SYMBOLOGY_GROUPS(X)                                   \
    X(VEXO_GROUP_CODE128, "Code 128")                              \
    X(VEXO_GROUP_GS1_128, "GS1-128")                               \
    X(VEXO_GROUP_CODE128_FNC1_SECOND, "Code 128 FNC1 second")      \
    X(VEXO_GROUP_ISBT128, "ISBT 128")                              \
    X(VEXO_GROUP_EAN8, "EAN-8")                                    \
    X(VEXO_GROUP_EAN13, "EAN-13")                                  \
    X(VEXO_GROUP_ISSN, "ISSN")                                     \
    X(VEXO_GROUP_ISBN, "ISBN")                                     \
    X(VEXO_GROUP_UPCE, "UPC-E")                                    \
    X(VEXO_GROUP_UPCA, "UPC-A")                                    \
    X(VEXO_GROUP_ITF, "Interleaved 2 of 5")                        \
    X(VEXO_GROUP_ITF6, "ITF-6")                                    \
    X(VEXO_GROUP_ITF14, "ITF-14")                                  \
    X(VEXO_GROUP_ITF14_W49, "ITF-14 weights 4/9")                  \
    X(VEXO_GROUP_ITF12_W49, "ITF-12 weights 4/9")                  \
    X(VEXO_GROUP_C25_VARIANT_B, "2 of 5 variant B")                \
    X(VEXO_GROUP_MATRIX25, "Matrix 2 of 5")                        \
    X(VEXO_GROUP_INDUSTRIAL25, "Industrial 2 of 5")                \
    X(VEXO_GROUP_IATA25, "IATA 2 of 5")                            \
    X(VEXO_GROUP_CODE39, "Code 39")                                \
    X(VEXO_GROUP_CODABAR, "Codabar")                               \
    X(VEXO_GROUP_CODE93, "Code 93")                                \
    X(VEXO_GROUP_CODE11, "Code 11")                                \
    X(VEXO_GROUP_PLESSEY, "Plessey")                               \
    X(VEXO_GROUP_MSI, "MSI")                                       \
    X(VEXO_GROUP_DATABAR, "GS1 DataBar")                           \
    X(VEXO_GROUP_COMPOSITE, "GS1 Composite")                       \
    X(VEXO_GROUP_C25_VARIANT_A, "2 of 5 variant A")                \
    X(VEXO_GROUP_PDF417, "PDF417")                                 \
    X(VEXO_GROUP_QR, "QR Code")                                    \
    X(VEXO_GROUP_AZTEC, "Aztec")                                   \
    X(VEXO_GROUP_DATAMATRIX, "Data Matrix")                        \
    X(VEXO_GROUP_MAXICODE, "MaxiCode")                             \
    X(VEXO_GROUP_HANXIN, "Han Xin Code")                           \
    X(VEXO_GROUP_MICROPDF417, "MicroPDF417")                       \
    X(VEXO_GROUP_MICROQR, "Micro QR")

/* ---- Code ids answered by Get VEXO_ID_RESULT_CODE_ID, by the symbology read. A failed
 * Decode leaves the code id of the last success. */
#define VEXO_CODE_FIXED8 0u                  /* a fixed 8-digit code of four Code 128 characters */
#define VEXO_CODE_CODE128_FNC3 1u            /* Code 128 with FNC3 */
#define VEXO_CODE_CODE128 2u
#define VEXO_CODE_GS1_128 3u
#define VEXO_CODE_EAN8 7u
#define VEXO_CODE_EAN13 8u
#define VEXO_CODE_UPCE 9u
#define VEXO_CODE_UPCA 10u
#define VEXO_CODE_ISBN 11u
#define VEXO_CODE_CODE39 13u
#define VEXO_CODE_CODE93 14u
#define VEXO_CODE_CODABAR 16u
#define VEXO_CODE_ITF 17u
#define VEXO_CODE_ITF6 18u
#define VEXO_CODE_ITF14 19u
#define VEXO_CODE_IATA25 23u
#define VEXO_CODE_MATRIX25 24u
#define VEXO_CODE_INDUSTRIAL25 25u
#define VEXO_CODE_CODE11 27u
#define VEXO_CODE_MSI 28u
#define VEXO_CODE_PLESSEY 29u
#define VEXO_CODE_DATABAR 43u
#define VEXO_CODE_COMPOSITE 270u             /* a linear symbol with its composite component */
#define VEXO_CODE_PDF417 0x100u
#define VEXO_CODE_MICROPDF417 0x101u
#define VEXO_CODE_QR 0x102u
#define VEXO_CODE_MICROQR 0x103u
#define VEXO_CODE_AZTEC 0x104u
#define VEXO_CODE_DATAMATRIX 0x105u
#define VEXO_CODE_MAXICODE 0x106u
#define VEXO_CODE_HANXIN 0x107u
#define VEXO_CODE_OCR_POSTAL 0x300u          /* the OCR/postal extension record */
#define VEXO_CODE_NONE 0xFFFFu               /* a symbology without a code id (ISBT 128, ISSN, ...) */

/* Every code id with its symbology's name: X(code id, name). */
#define VEXO_CODE_IDS(X)                                           \
    X(VEXO_CODE_FIXED8, "Fixed 8-digit code")                      \
    X(VEXO_CODE_CODE128_FNC3, "Code 128")                          \
    X(VEXO_CODE_CODE128, "Code 128")                               \
    X(VEXO_CODE_GS1_128, "GS1-128")                                \
    X(VEXO_CODE_EAN8, "EAN-8")                                     \
    X(VEXO_CODE_EAN13, "EAN-13")                                   \
    X(VEXO_CODE_UPCE, "UPC-E")                                     \
    X(VEXO_CODE_UPCA, "UPC-A")                                     \
    X(VEXO_CODE_ISBN, "ISBN")                                      \
    X(VEXO_CODE_CODE39, "Code 39")                                 \
    X(VEXO_CODE_CODE93, "Code 93")                                 \
    X(VEXO_CODE_CODABAR, "Codabar")                                \
    X(VEXO_CODE_ITF, "Interleaved 2 of 5")                         \
    X(VEXO_CODE_ITF6, "ITF-6")                                     \
    X(VEXO_CODE_ITF14, "ITF-14")                                   \
    X(VEXO_CODE_IATA25, "IATA 2 of 5")                             \
    X(VEXO_CODE_MATRIX25, "Matrix 2 of 5")                         \
    X(VEXO_CODE_INDUSTRIAL25, "Industrial 2 of 5")                 \
    X(VEXO_CODE_CODE11, "Code 11")                                 \
    X(VEXO_CODE_MSI, "MSI")                                        \
    X(VEXO_CODE_PLESSEY, "Plessey")                                \
    X(VEXO_CODE_DATABAR, "GS1 DataBar")                            \
    X(VEXO_CODE_COMPOSITE, "GS1 Composite")                        \
    X(VEXO_CODE_PDF417, "PDF417")                                  \
    X(VEXO_CODE_MICROPDF417, "MicroPDF417")                        \
    X(VEXO_CODE_QR, "QR Code")                                     \
    X(VEXO_CODE_MICROQR, "Micro QR")                               \
    X(VEXO_CODE_AZTEC, "Aztec")                                    \
    X(VEXO_CODE_DATAMATRIX, "Data Matrix")                         \
    X(VEXO_CODE_MAXICODE, "MaxiCode")                              \
    X(VEXO_CODE_HANXIN, "Han Xin Code")                            \
    X(VEXO_CODE_OCR_POSTAL, "OCR/postal")

/* The symbology name of a code id, or NULL for one without a name (VEXO_CODE_NONE). */
static inline const char *vexo_code_name(uint32_t code_id) {
    switch (code_id) {
#define VEXO_CODE_NAME_CASE_(id, name) \
    case id:                           \
        return name;
        VEXO_CODE_IDS(VEXO_CODE_NAME_CASE_)
#undef VEXO_CODE_NAME_CASE_
        default:
            return 0;
    }
}

/* Largest frame the decoder accepts: both sides at most VEXO_MAX_FRAME_SIDE and at most
 * VEXO_MAX_FRAME_PIXELS pixels (1280 x 960 or 960 x 1280). Decode answers 0 for a larger
 * frame without looking at it, as it answers for a frame without a symbol. */
#define VEXO_MAX_FRAME_SIDE 1280
#define VEXO_MAX_FRAME_PIXELS 1228800

VEXO3_EXPORT int ZPT_SE_VexoDec_Init(void);
VEXO3_EXPORT int ZPT_SE_VexoDec_Set(uint32_t id, uint64_t value);
VEXO3_EXPORT int ZPT_SE_VexoDec_Get(uint32_t id, void *out);
VEXO3_EXPORT int ZPT_SE_VexoDec_Decode(void);
VEXO3_EXPORT int X3_Dec_TSI(int32_t stamp);
VEXO3_EXPORT int ZPT_SE_VexoConnect_Init(uint32_t *p);

/* Types for binding the exports by name with dlsym. */
typedef int (*VexoDecInitFn)(void);
typedef int (*VexoDecSetFn)(uint32_t, uint64_t);
typedef int (*VexoDecGetFn)(uint32_t, void *);
typedef int (*VexoDecDecodeFn)(void);
typedef int (*VexoDecTsiFn)(int32_t);
typedef int (*VexoConnectInitFn)(uint32_t *);

#ifdef __cplusplus
}
#endif
