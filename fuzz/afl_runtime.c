/* The part of AFL++'s instrumentation runtime that the harnesses need, for a
 * gcc build: gcc's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc
 * at the start of every basic block, and the block's return address becomes
 * its location in AFL's shared-memory map (edges as AFL counts them: the
 * current location xor the previous one shifted). Then the fork server and
 * the persistent loop, speaking AFL's pipe protocol on descriptors 198/199.
 * This file itself is compiled without the coverage option. */
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define VTL_AFL_MAP_SIZE 65536u
#define VTL_AFL_FORKSRV_FD 198

/* afl-fuzz looks for these strings in the binary: the first says that the
 * binary is instrumented, the second that it loops in persistent mode. */
static volatile const char kShmEnvName[] = "__AFL_SHM_ID";
static volatile const char kPersistentSignature[] = "##SIG_AFL_PERSISTENT##";

static uint8_t g_dummyMap[VTL_AFL_MAP_SIZE];
static uint8_t* g_map = g_dummyMap;
static __thread uintptr_t g_previous;
static int g_persistent;

void __sanitizer_cov_trace_pc(void) {
    uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    /* Fibonacci hashing spreads nearby addresses over the map. */
    uintptr_t location = (uintptr_t)((uint32_t)(pc ^ (pc >> 32)) * 2654435761u) >> 16;
    location &= VTL_AFL_MAP_SIZE - 1;
    g_map[location ^ g_previous]++;
    g_previous = location >> 1;
}

/* Starts the fork server when afl-fuzz runs us; returns 0 otherwise. In the
 * child it returns 1 and the caller runs vtl_afl_loop. */
int vtl_afl_start(void) {
    char name[sizeof kShmEnvName];
    for (size_t i = 0; i < sizeof name; ++i) name[i] = kShmEnvName[i];
    const char* id = getenv(name);
    if (!id) return 0;
    void* map = shmat(atoi(id), NULL, 0);
    if (map == (void*)-1) _exit(1);
    g_map = (uint8_t*)map;
    g_persistent = getenv("__AFL_PERSISTENT") != NULL && kPersistentSignature[0] == '#';

    uint32_t hello = 0;
    if (write(VTL_AFL_FORKSRV_FD + 1, &hello, 4) != 4) return 1; /* no fork server: one run */
    pid_t child = -1;
    int stopped = 0;
    for (;;) {
        uint32_t wasKilled;
        int status;
        if (read(VTL_AFL_FORKSRV_FD, &wasKilled, 4) != 4) _exit(1);
        if (stopped && wasKilled) {
            stopped = 0;
            if (waitpid(child, &status, 0) < 0) _exit(1);
        }
        if (!stopped) {
            child = fork();
            if (child < 0) _exit(1);
            if (child == 0) {
                close(VTL_AFL_FORKSRV_FD);
                close(VTL_AFL_FORKSRV_FD + 1);
                return 1;
            }
        } else {
            kill(child, SIGCONT);
            stopped = 0;
        }
        if (write(VTL_AFL_FORKSRV_FD + 1, &child, 4) != 4) _exit(1);
        if (waitpid(child, &status, g_persistent ? WUNTRACED : 0) < 0) _exit(1);
        if (WIFSTOPPED(status)) stopped = 1;
        if (write(VTL_AFL_FORKSRV_FD + 1, &status, 4) != 4) _exit(1);
    }
}

/* True while the child should run one more input: the stop between two
 * inputs tells the fork server that one has ended. */
int vtl_afl_loop(unsigned runs) {
    static int first = 1;
    static unsigned left;
    if (first) {
        first = 0;
        left = runs;
        memset(g_map, 0, VTL_AFL_MAP_SIZE);
        g_map[0] = 1;
        g_previous = 0;
        return 1;
    }
    if (g_persistent && --left) {
        raise(SIGSTOP);
        g_map[0] = 1;
        g_previous = 0;
        return 1;
    }
    /* What runs at exit must not count as the last input's coverage. */
    g_map = g_dummyMap;
    return 0;
}
