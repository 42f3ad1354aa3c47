/* Started by the launcher tests: writes what it received (its arguments, its
 * open descriptors with their targets, its session) to the file named by its
 * first argument, through a temporary name so the test never reads half. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char fds[4096] = "";
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 3;
    struct dirent* de;
    while ((de = readdir(dir)) != NULL) {
        if (de->d_name[0] == '.') continue;
        int fd = atoi(de->d_name);
        if (fd == dirfd(dir)) continue;
        char link[64], target[512];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        target[n < 0 ? 0 : n] = '\0';
        size_t used = strlen(fds);
        snprintf(fds + used, sizeof fds - used, "fd=%d %s\n", fd, target);
    }
    closedir(dir);

    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", argv[1]);
    FILE* out = fopen(tmp, "w");
    if (!out) return 4;
    fprintf(out, "argc=%d\n", argc);
    for (int i = 2; i < argc; ++i) fprintf(out, "arg=%s\n", argv[i]);
    fputs(fds, out);
    fprintf(out, "sid=%ld\n", (long)getsid(0));
    fclose(out);
    return rename(tmp, argv[1]) == 0 ? 0 : 5;
}
