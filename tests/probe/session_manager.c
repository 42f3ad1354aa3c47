/* A session manager of the X session protocol, as small as a test needs:
 * it listens on a local socket, writes the address (the value for
 * SESSION_MANAGER) to the file named by its first argument, registers every
 * client that connects and, on SIGUSR1, ends the session in the way its
 * second argument names:
 *   die         "Die" alone, as a manager's immediate shutdown sends it
 *               (nobody is asked to save first);
 *   checkpoint  "SaveYourself" (both, shutdown, any interaction) and "Die"
 *               once the client said it is done, as a log-off that saves.
 * What it sees is written to standard output, one line each: "registered",
 * "save-yourself-done <0|1>", "die", "closed". It ends when the last
 * client has gone after the end, or on SIGTERM. */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#define MAX_CLIENTS 8

static int g_checkpoint = 0;
static int g_wake[2] = {-1, -1};
static int g_ended = 0;
static IceConn g_ice[MAX_CLIENTS];
static SmsConn g_sms[MAX_CLIENTS];
static int g_clients = 0;

static void say(const char* line) {
    printf("%s\n", line);
    fflush(stdout);
}

static void on_usr1(int sig) {
    (void)sig;
    const char c = 1;
    (void)!write(g_wake[1], &c, 1);
}

/* Nobody but the test's own program can reach the local socket: no
 * authentication. */
static Bool accept_host(char* host) {
    (void)host;
    return True;
}

/* A client that went without closing is only gone; the default handler
 * would end this program. */
static void on_ice_io_error(IceConn conn) { (void)conn; }

static void forget(IceConn ice) {
    for (int i = 0; i < g_clients; ++i) {
        if (g_ice[i] == ice) {
            g_ice[i] = g_ice[g_clients - 1];
            g_sms[i] = g_sms[g_clients - 1];
            --g_clients;
            break;
        }
    }
}

static Status on_register(SmsConn sms, SmPointer data, char* previous) {
    (void)data;
    if (previous) free(previous);
    char* id = SmsGenerateClientID(sms);
    /* Without a host name libSM makes no id: one of the protocol's form. */
    SmsRegisterClientReply(sms, id ? id : (char*)"1vtl0000000000000000000000000000000");
    free(id);
    for (int i = 0; i < g_clients; ++i) {
        if (g_ice[i] == SmsGetIceConnection(sms)) g_sms[i] = sms;
    }
    say("registered");
    return 1;
}

static void on_interact_request(SmsConn sms, SmPointer data, int type) {
    (void)data;
    (void)type;
    SmsInteract(sms);
}

static void on_interact_done(SmsConn sms, SmPointer data, Bool cancel) {
    (void)sms;
    (void)data;
    (void)cancel;
}

static void on_save_request(SmsConn sms, SmPointer data, int type, Bool shutdown, int style, Bool fast, Bool global) {
    (void)sms, (void)data, (void)type, (void)shutdown, (void)style, (void)fast, (void)global;
}

static void on_phase2_request(SmsConn sms, SmPointer data) {
    (void)data;
    SmsSaveYourselfPhase2(sms);
}

static void on_save_done(SmsConn sms, SmPointer data, Bool success) {
    (void)data;
    char line[64];
    snprintf(line, sizeof line, "save-yourself-done %d", success ? 1 : 0);
    say(line);
    if (g_checkpoint && g_ended) {
        say("die");
        SmsDie(sms);
    }
}

static void on_close(SmsConn sms, SmPointer data, int count, char** reasons) {
    (void)data;
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(sms);
    SmsCleanUp(sms);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    forget(ice);
    say("closed");
}

static void on_set_properties(SmsConn sms, SmPointer data, int count, SmProp** props) {
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    free(props);
}

static void on_delete_properties(SmsConn sms, SmPointer data, int count, char** names) {
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i) free(names[i]);
    free(names);
}

static void on_get_properties(SmsConn sms, SmPointer data) {
    (void)data;
    SmsReturnProperties(sms, 0, NULL);
}

static Status on_new_client(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char** reason) {
    (void)sms;
    (void)data;
    (void)reason;
    memset(cb, 0, sizeof *cb);
    cb->register_client.callback = on_register;
    cb->interact_request.callback = on_interact_request;
    cb->interact_done.callback = on_interact_done;
    cb->save_yourself_request.callback = on_save_request;
    cb->save_yourself_phase2_request.callback = on_phase2_request;
    cb->save_yourself_done.callback = on_save_done;
    cb->close_connection.callback = on_close;
    cb->set_properties.callback = on_set_properties;
    cb->delete_properties.callback = on_delete_properties;
    cb->get_properties.callback = on_get_properties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

static void end_session(void) {
    g_ended = 1;
    for (int i = 0; i < g_clients; ++i) {
        if (!g_sms[i]) continue;
        if (g_checkpoint) {
            say("save-yourself");
            SmsSaveYourself(g_sms[i], SmSaveBoth, True, SmInteractStyleAny, False);
        } else {
            say("die");
            SmsDie(g_sms[i]);
        }
    }
}

int main(int argc, char** argv) {
    if (argc < 3 || (strcmp(argv[2], "die") != 0 && strcmp(argv[2], "checkpoint") != 0)) {
        fprintf(stderr, "usage: %s <address file> die|checkpoint\n", argv[0]);
        return 2;
    }
    g_checkpoint = strcmp(argv[2], "checkpoint") == 0;
    if (pipe(g_wake) != 0) return 3;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_usr1;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, NULL);

    char error[256] = "";
    IceSetIOErrorHandler(on_ice_io_error);
    if (!SmsInitialize("vtl-test", "1", on_new_client, NULL, accept_host, sizeof error, error)) {
        fprintf(stderr, "SmsInitialize: %s\n", error);
        return 3;
    }
    int count = 0;
    IceListenObj* listeners = NULL;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 3;
    }
    /* Only the local socket is kept: the test's program needs no other, and
     * nothing from the network is to reach this one. */
    IceListenObj local = NULL;
    for (int i = 0; i < count; ++i) {
        char* address = IceGetListenConnectionString(listeners[i]);
        if (!local && address && (strncmp(address, "local/", 6) == 0 || strncmp(address, "unix/", 5) == 0)) {
            local = listeners[i];
            IceSetHostBasedAuthProc(local, accept_host);
            char tmp[4096];
            snprintf(tmp, sizeof tmp, "%s.tmp", argv[1]);
            FILE* file = fopen(tmp, "w");
            if (!file || fprintf(file, "%s\n", address) < 0 || fclose(file) != 0 || rename(tmp, argv[1]) != 0) {
                fprintf(stderr, "cannot write %s\n", argv[1]);
                return 3;
            }
        } else {
            close(IceGetListenConnectionNumber(listeners[i]));
        }
        free(address);
    }
    if (!local) {
        fprintf(stderr, "no local socket to listen on\n");
        return 3;
    }

    for (;;) {
        if (g_ended && g_clients == 0) return 0;
        struct pollfd fds[MAX_CLIENTS + 2];
        int n = 0;
        fds[n].fd = g_wake[0], fds[n++].events = POLLIN;
        fds[n].fd = IceGetListenConnectionNumber(local), fds[n++].events = POLLIN;
        for (int i = 0; i < g_clients; ++i) fds[n].fd = IceConnectionNumber(g_ice[i]), fds[n++].events = POLLIN;
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return 3;
        }
        if (fds[0].revents) {
            char c;
            (void)!read(g_wake[0], &c, 1);
            end_session();
        }
        if (fds[1].revents && g_clients < MAX_CLIENTS) {
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(local, &status);
            if (ice) {
                g_ice[g_clients] = ice;
                g_sms[g_clients] = NULL;
                ++g_clients;
            }
        }
        /* A connection's messages may take it away (and reorder the list):
         * the ones polled are looked up again by descriptor. */
        for (int k = 2; k < n; ++k) {
            if (!fds[k].revents) continue;
            for (int i = 0; i < g_clients; ++i) {
                IceConn ice = g_ice[i];
                if (IceConnectionNumber(ice) != fds[k].fd) continue;
                if (IceProcessMessages(ice, NULL, NULL) == IceProcessMessagesIOError) {
                    IceSetShutdownNegotiation(ice, False);
                    IceCloseConnection(ice);
                    forget(ice);
                    say("closed");
                }
                break;
            }
        }
    }
}
