/* read_symbol IMAGE.pgm: reads a QR Code or Code 128 symbol from a binary 8-bit PGM image
 * with the installed decoder library and prints its symbology and text. */
#include <stdio.h>
#include <stdlib.h>
#include <vexo3.h>

int main(int argc, char **argv) {
    FILE *f = argc == 2 ? fopen(argv[1], "rb") : NULL;
    int w = 0, h = 0, max = 0;
    if (f == NULL || fscanf(f, "P5 %d %d %d", &w, &h, &max) != 3 || fgetc(f) == EOF || w <= 0 || h <= 0 ||
        max != 255) {
        fprintf(stderr, "usage: read_symbol IMAGE.pgm (binary, 8 bits a pixel)\n");
        return 2;
    }
    /* Decode answers 0 for a larger frame, as for one without a symbol: say why instead. */
    if (w > VEXO_MAX_FRAME_SIDE || h > VEXO_MAX_FRAME_SIDE || (long long)w * h > VEXO_MAX_FRAME_PIXELS) {
        fprintf(stderr, "read_symbol: %d x %d is above the decoder's frame limit (%d per side, %d pixels): scale it down\n",
                w, h, VEXO_MAX_FRAME_SIDE, VEXO_MAX_FRAME_PIXELS);
        fclose(f);
        return 2;
    }
    unsigned char *pixels = malloc((size_t)w * (size_t)h);
    const size_t got = pixels != NULL ? fread(pixels, 1, (size_t)w * (size_t)h, f) : 0;
    fclose(f);
    if (got != (size_t)w * (size_t)h) {
        fprintf(stderr, "read_symbol: %s: short or unreadable pixels\n", argv[1]);
        free(pixels);
        return 2;
    }

    ZPT_SE_VexoDec_Init();                                   /* every symbology off */
    ZPT_SE_VexoDec_Set(VEXO_ID_QR_ENABLE, VEXO_ON);
    ZPT_SE_VexoDec_Set(VEXO_ID_CODE128_ENABLE, VEXO_ON);
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_WIDTH, (uint64_t)w);    /* also the row stride */
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_HEIGHT, (uint64_t)h);
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_PIXELS, (uint64_t)(uintptr_t)pixels);
    if (ZPT_SE_VexoDec_Decode() != 1) {
        printf("no code\n");
        free(pixels);
        return 1;
    }
    uint32_t code = VEXO_CODE_NONE, length = 0;
    char text[4096];
    TEXT_DESC desc = {sizeof desc, sizeof text, 0, 0, text};
    ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_CODE_ID, &code);
    ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_TEXT, &desc);          /* the symbol's bytes, no terminator */
    ZPT_SE_VexoDec_Get(VEXO_ID_RESULT_LENGTH, &length);      /* above desc.length: the text was cut */
    const char *name = vexo_code_name(code);
    printf("%s: %.*s%s\n", name != NULL ? name : "unknown symbology", (int)desc.length, text,
           desc.length < length ? " [cut]" : "");
    free(pixels);
    return 0;
}
