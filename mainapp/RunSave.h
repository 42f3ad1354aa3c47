// The run's save between the two threads that may make it: the GUI thread
// (the main window's saves) and the thread of an end that cannot wait
// (plat::gui::SetOutsideEndHandler), which saves only when the GUI thread has
// not reached the save within the grace, as when it waits for good on a
// display that does not answer (the X server stopped, a remote display whose
// network stalls).
//
// The rules:
// - "urldb.db" is written by one thread at a time: the outside save waits
//   while a write of the GUI thread runs (FavoritesFile::Save, on demand or
//   at the end, and the server's stop that comes before the end's), and
//   once it has begun the GUI thread writes and stops no more.
// - The run's records are saved at the end once: after the end's save of the
//   GUI thread (written or given up) nothing more is saved from outside.
// - Only records that are the run's are saved (the start took them in:
//   Hold); a start cut short leaves every file as it was, and while the
//   start's loader runs the outside end waits (a load is never cut short).
// - Once the outside end has begun, the GUI thread frees nothing (Release)
//   and writes nothing (BeginWrite): the process ends from outside first.
// - The end's save is settled in the same step as its write ends
//   (Write::Settle): no moment lies between the two in which the outside
//   end would save once more (and rotate the backups again).
// - The outside end never ends the process under a GUI thread that frees
//   the data (Release, until Freed): it deletes the page-text store's files
//   itself and waits for that end, for a while.
//
// Threads: one leaf mutex over the marks below; no file, log line or other
// lock under it. The outside save runs without it, under the database lock
// that FavoritesFile::Save takes: a change the GUI thread or a server or
// collection thread makes under that lock is in the file whole or not at all.
#pragma once

class FavoritesFile;
class FavoritesSetup;
class URLDB;

class RunSave {
public:
    // ---- GUI thread (Loading(false) on the loader thread).
    // The start took the records in: they are the run's, to be saved.
    static void Hold(URLDB* db, FavoritesFile* file, FavoritesSetup* setup);
    // The start's loader runs (true before it starts, false at its end).
    static void Loading(bool running);
    // A write of "urldb.db" (or a stop of the server) begins. False when
    // the outside end has begun: the caller must not go on (and call
    // AwaitOutsideEnd).
    static bool BeginWrite();
    // settled: the write was the end's save, made (as Settled, in the same
    // step).
    static void EndWrite(bool settled = false);
    // The end's save was made, or given up: nothing is owed any more.
    static void Settled();
    // The data is about to be freed. False when the outside end has begun:
    // the caller must not free it (and call AwaitOutsideEnd).
    static bool Release();
    // The data was freed (the page-text store's files deleted with it) and
    // the settings written: the GUI thread's end left nothing to do.
    static void Freed();
    // The outside end has the run: it ends the process. Never returns.
    [[noreturn]] static void AwaitOutsideEnd();

    // ---- The outside end's thread.
    // TRUE when the process may end now: the records owed were saved (with
    // the settings; plat::gui::NoteEndSaved told how it went, or that there
    // was nothing to save) and the page-text store's files are deleted.
    // FALSE while a write of the GUI thread or the start's load runs, and
    // while the GUI thread frees the data (for at most the free wait).
    static bool SaveFromOutside();

    // Writes of the GUI thread, as a scope.
    class Write {
    public:
        Write() {
            if (!BeginWrite()) AwaitOutsideEnd();
        }
        ~Write() { EndWrite(settle_); }
        // The write is the end's save and it was made: settled as the scope
        // ends.
        void Settle() { settle_ = true; }
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;

    private:
        bool settle_ = false;
    };

    // Tests: back to a run that holds nothing; the free wait (0: the
    // program's); a call made on the GUI thread each time a write ended,
    // outside the lock.
    static void ResetForTesting();
    static void SetFreeWaitForTesting(int ms);
    static void SetAfterWriteForTesting(void (*call)());
};
