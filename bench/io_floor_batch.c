/* The I/O floor of a batch: what any converter of many frames in one
 * process must at least do. For each frame file named on the command line,
 * reads its 76080 bytes into one buffer and writes 76086 bytes from that
 * buffer to a new file beside it, the extension replaced by ".BMP", with no
 * conversion at all. Built static, like the program it is compared with.
 *
 * With --unnamed, each output is made as frame2bmp makes a new one, safe
 * from a torn file: written without a name in its folder (O_TMPFILE), then
 * linked to its name. That is the floor of a converter that never leaves
 * a partial file, and shows what the safe creation itself costs.
 *
 * With --replace, each output exists and is replaced as an atomic
 * replacement must: written under a temporary name beside it, closed, and
 * renamed over the old file.
 *
 * With --threads N, N threads take the files in turn from a shared
 * counter, each with its own buffer: the floor of a batch on N cores.
 *
 * With --flush-groups N, every output (new, or replacing with --replace) is
 * written under a temporary name and closed; each thread, after N files
 * (and after its last), flushes the file system once (syncfs) and then
 * renames the group's files to their names; with --sync-names it flushes
 * once more after the renames. The floor of a batch that must survive a
 * power cut, flushing in groups. With --each-file, a group is flushed file
 * by file instead: the write-back of every file started first
 * (sync_file_range), then each file's data flushed (fdatasync), and with
 * --sync-names the folder flushed (fsync) after the renames.
 *
 * Built as io_floor_batch_converting (FLOOR_CONVERTS, floor_convert.h),
 * each frame is also converted between its read and its write by
 * frame2bmp's own kernel, in place, and written as the program writes it
 * (one writev of the header and the pixels): the floor of the same work.
 *
 *   io_floor_batch[_converting] [--unnamed | --replace] [--threads N] [--flush-groups N [--each-file] [--sync-names]] FRAME...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor_convert.h"
#include "floor_link.h"

static int unnamed;
static int replace;
static int groupSize;
static int syncNames;
static int eachFile;
static char** files;
static int fileCount;
static atomic_int next;
static atomic_int failed;

/* A thread's group of written files waiting for their names. */
struct Group {
    int count;
    int flushBy;
    int kept[64]; /* --each-file: every file's descriptor, until flushed */
    char temporary[64][1024 + 16];
    char output[64][1024];
};

/* Flushes the group's files one by one: every write-back started, then each
 * waited for. */
static int FlushEachFile(struct Group* group) {
    for (int i = 0; i < group->count; ++i) {
        if (sync_file_range(group->kept[i], 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return -1;
    }
    for (int i = 0; i < group->count; ++i) {
        if (fdatasync(group->kept[i]) != 0 || close(group->kept[i]) != 0) return -1;
    }
    return 0;
}

/* Flushes the folder of `output` (fsync of the folder itself). */
static int FlushFolder(const char* output) {
    char folder[1024];
    const char* slash = strrchr(output, '/');
    const size_t length = slash == NULL ? 0 : (size_t)(slash - output) + 1;
    memcpy(folder, output, length);
    strcpy(folder + length, ".");
    int descriptor = open(folder, O_RDONLY | O_DIRECTORY);
    if (descriptor < 0 || fsync(descriptor) != 0) return -1;
    return close(descriptor);
}

/* Flushes the file system (or each file), then names each of the group's
 * files. */
static int FlushGroup(struct Group* group) {
    if (group->count == 0) return 0;
    if (eachFile) {
        if (FlushEachFile(group) != 0) return -1;
    } else if (syncfs(group->flushBy) != 0 || close(group->flushBy) != 0) {
        return -1;
    }
    for (int i = 0; i < group->count; ++i) {
        if (rename(group->temporary[i], group->output[i]) != 0) return -1;
    }
    if (syncNames && eachFile) {
        if (FlushFolder(group->output[0]) != 0) return -1;
    } else if (syncNames) {
        int named = open(group->output[0], O_RDONLY);
        if (named < 0 || syncfs(named) != 0) return -1;
        close(named);
    }
    group->count = 0;
    return 0;
}

/* Writes `buffer` under a temporary name beside `output`, into the group. */
static int ParkOutput(struct Group* group, const unsigned char* buffer, const char* output) {
    char* temporary = group->temporary[group->count];
    const size_t length = strlen(output);
    if (length >= sizeof group->output[0]) return -1;
    memcpy(group->output[group->count], output, length + 1);
    memcpy(temporary, output, length);
    memcpy(temporary + length, ".floor-tmp", sizeof ".floor-tmp");
    int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0 || FloorWriteFrame(out, buffer) != 0) return -1;
    if (eachFile) {
        group->kept[group->count] = out;
    } else if (group->count == 0) {
        group->flushBy = out;
    } else if (close(out) != 0) {
        return -1;
    }
    if (++group->count == groupSize) return FlushGroup(group);
    return 0;
}

/* Writes `buffer` to a new file at `output`: created and named at once, or
 * (unnamed) written first and named after. */
static int WriteOutput(const unsigned char* buffer, const char* output, size_t folderLength) {
    if (replace) {
        char temporary[4096 + 16];
        snprintf(temporary, sizeof temporary, "%s.floor-tmp", output);
        int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (out < 0 || FloorWriteFrame(out, buffer) != 0 || close(out) != 0) return -1;
        return rename(temporary, output);
    }
    if (!unnamed) {
        int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || FloorWriteFrame(out, buffer) != 0) return -1;
        return close(out);
    }
    char folder[4096];
    memcpy(folder, output, folderLength);
    strcpy(folder + folderLength, folderLength == 0 ? "." : "");
    int out = open(folder, O_TMPFILE | O_WRONLY, 0666);
    if (out < 0 || FloorWriteFrame(out, buffer) != 0) return -1;
    if (LinkUnnamed(out, output) != 0) return -1;
    return close(out);
}

/* The files in turn from the shared counter, until none is left or one
 * fails. */
static void* Work(void* unused) {
    (void)unused;
    static _Thread_local unsigned char buffer[76086];
    static _Thread_local struct Group group;
    char output[4096];
    for (int i; (i = atomic_fetch_add(&next, 1)) < fileCount;) {
        const char* input = files[i];
        const char* slash = strrchr(input, '/');
        const char* dot = strrchr(input, '.');
        size_t stem = dot != NULL && (slash == NULL || dot > slash) ? (size_t)(dot - input) : strlen(input);
        int in = stem + sizeof ".BMP" <= sizeof output ? open(input, O_RDONLY) : -1;
        if (in < 0 || read(in, buffer, 76080) != 76080) {
            atomic_store(&failed, 1);
            return NULL;
        }
        close(in);
        FloorConvertFrame(buffer);
        memcpy(output, input, stem);
        memcpy(output + stem, ".BMP", sizeof ".BMP");
        const int written = groupSize > 0
                                ? ParkOutput(&group, buffer, output)
                                : WriteOutput(buffer, output, slash == NULL ? 0 : (size_t)(slash - input) + 1);
        if (written != 0) {
            atomic_store(&failed, 1);
            return NULL;
        }
    }
    if (groupSize > 0 && FlushGroup(&group) != 0) atomic_store(&failed, 1);
    return NULL;
}

int main(int argc, char** argv) {
    int first = 1;
    int threads = 1;
    if (first < argc && strcmp(argv[first], "--unnamed") == 0) {
        unnamed = 1;
        ++first;
    } else if (first < argc && strcmp(argv[first], "--replace") == 0) {
        replace = 1;
        ++first;
    }
    if (first + 1 < argc && strcmp(argv[first], "--threads") == 0) {
        threads = atoi(argv[first + 1]);
        first += 2;
    }
    if (first + 1 < argc && strcmp(argv[first], "--flush-groups") == 0) {
        groupSize = atoi(argv[first + 1]);
        first += 2;
        if (groupSize < 1 || groupSize > 64) return 2;
    }
    if (first < argc && strcmp(argv[first], "--each-file") == 0) {
        eachFile = 1;
        ++first;
    }
    if (first < argc && strcmp(argv[first], "--sync-names") == 0) {
        syncNames = 1;
        ++first;
    }
    if (threads < 1 || FloorStart() != 0) return 2;
    files = argv + first;
    fileCount = argc - first;
    if (threads == 1) {
        Work(NULL);
        return atomic_load(&failed);
    }
    pthread_t workers[1024];
    if (threads > 1024) threads = 1024;
    for (int i = 0; i < threads; ++i) {
        if (pthread_create(&workers[i], NULL, Work, NULL) != 0) return 1;
    }
    for (int i = 0; i < threads; ++i) pthread_join(workers[i], NULL);
    return atomic_load(&failed);
}
