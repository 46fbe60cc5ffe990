/* The training run of the decoder's profile-guided build, a host program.
 *
 * Usage: decoder-profile-run FILE...
 * Compresses the files, one after the other, as one stream with the builder's properties and
 * decodes it the way loader/decode.cpp calls the SDK: one LzmaDec_DecodeToDic over the whole
 * stream, the whole output as dictionary, no end marker. Linked with an instrumented LzmaDec.c,
 * it leaves that file's branch and loop counts for the target build of the same source.
 * Exit status 0 once the decoded bytes equal the input. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LzmaDec.h"
#include "LzmaEnc.h"

enum { LC = 1, LP = 2, PB = 2 };

static void *sdk_alloc(void *unused, size_t size) { (void)unused; return malloc(size); }
static void sdk_free(void *unused, void *address) { (void)unused; free(address); }
static ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

static void fail(const char *what)
{
    fprintf(stderr, "decoder-profile-run: %s\n", what);
    exit(1);
}

static unsigned char *read_inputs(int count, char **names, size_t *size)
{
    unsigned char *data = NULL;
    *size = 0;
    for (int i = 0; i < count; ++i) {
        FILE *f = fopen(names[i], "rb");
        if (!f || fseek(f, 0, SEEK_END) != 0)
            fail(names[i]);
        const long n = ftell(f);
        data = realloc(data, *size + (size_t)n);
        if (n < 0 || !data || fseek(f, 0, SEEK_SET) != 0 || fread(data + *size, 1, (size_t)n, f) != (size_t)n)
            fail(names[i]);
        fclose(f);
        *size += (size_t)n;
    }
    return data;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        fail("usage: decoder-profile-run FILE...");
    size_t size;
    unsigned char *kernel = read_inputs(argc - 1, argv + 1, &size);

    /* A stream as the builder makes it: lc 1, lp 2, pb 2, 8 MiB dictionary, no end marker. The
     * encoder's search effort hardly moves the profile; this one is quick. */
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.dictSize = 8u << 20;
    props.lc = LC;
    props.lp = LP;
    props.pb = PB;
    props.algo = 1;
    props.btMode = 1;
    props.fb = 64;
    props.mc = 152;
    props.numHashBytes = 3;
    props.writeEndMark = 0;
    props.numThreads = 1;
    unsigned char header[LZMA_PROPS_SIZE];
    SizeT header_size = LZMA_PROPS_SIZE;
    SizeT stream_size = size + size / 32 + 4096;
    unsigned char *stream = malloc(stream_size);
    CLzmaEncHandle enc = LzmaEnc_Create(&sdk_allocator);
    if (!stream || !enc || LzmaEnc_SetProps(enc, &props) != SZ_OK ||
        LzmaEnc_WriteProperties(enc, header, &header_size) != SZ_OK ||
        LzmaEnc_MemEncode(enc, stream, &stream_size, kernel, size, 0, NULL, &sdk_allocator, &sdk_allocator) != SZ_OK)
        fail("encoding failed");
    LzmaEnc_Destroy(enc, &sdk_allocator, &sdk_allocator);

    /* The call as the loader makes it; see loader/decode.cpp for why each field is so. */
    CLzmaDec dec;
    dec.prop.lc = LC;
    dec.prop.lp = LP;
    dec.prop.pb = PB;
    dec.prop.dicSize = 0xFFFFFFFF;
    /* The table: 1846 probabilities, then 768 for each literal coder. */
    dec.probs = malloc(sizeof(CLzmaProb) * (1846 + (768u << (LC + LP))));
    dec.dic = malloc(size);
    dec.dicBufSize = size;
    if (!dec.probs || !dec.dic)
        fail("out of memory");
    LzmaDec_Init(&dec);
    dec.tempBuf[0] = 0;
    dec.tempBufSize = 1;
    SizeT src_len = stream_size - 1;
    ELzmaStatus status;
    if (LzmaDec_DecodeToDic(&dec, size, stream + 1, &src_len, LZMA_FINISH_ANY, &status) != SZ_OK ||
        dec.dicPos != size || memcmp(dec.dic, kernel, size) != 0)
        fail("the decoded bytes differ from the input");
    printf("decoder-profile-run: %zu bytes, stream of %zu bytes\n", size, (size_t)stream_size);
    return 0;
}
