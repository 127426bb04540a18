/* The whole-process peer of `orvane FILE` in bench/records_bench.sh: one thread reads FILE into
 * memory, parses it with yyjson_read and writes the compact text to standard output with
 * yyjson_write. Exit status 1 with a message when the file cannot be read or parsed. */
#include <yyjson.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: yyjson_roundtrip FILE\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    size_t size = 0, room = 1 << 20;
    char* bytes = malloc(room);
    for (size_t got; bytes && (got = fread(bytes + size, 1, room - size, in)) > 0;) {
        size += got;
        if (size == room) {
            room *= 2;
            char* more = realloc(bytes, room);
            if (!more)
                free(bytes);
            bytes = more;
        }
    }
    fclose(in);
    if (!bytes) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    yyjson_read_err err;
    yyjson_doc* doc = yyjson_read_opts(bytes, size, 0, NULL, &err);
    if (!doc) {
        fprintf(stderr, "%s: %s at byte %zu\n", argv[1], err.msg, err.pos);
        return 1;
    }
    free(bytes);
    size_t length = 0;
    char* text = yyjson_write(doc, 0, &length);
    yyjson_doc_free(doc);
    if (!text || fwrite(text, 1, length, stdout) != length) {
        fprintf(stderr, "cannot write the text\n");
        return 1;
    }
    free(text);
    return 0;
}
