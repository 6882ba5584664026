/* The unzip library's C interface, shared by the library (libUnzDll.so) and the programs that load
 * it at run time. Plain C types only: no exception and no C++ object crosses this boundary. */
#ifndef QZL_PLATFORM_UNZIP_UNZDLL_H
#define QZL_PLATFORM_UNZIP_UNZDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version GetUnzDllVersion reports; callers refuse anything older. */
#define UNZ_DLL_VERSION 160
/* Size of the callback's text buffer: a Linux path with its terminating NUL. */
#define UNZ_TEXT_SIZE 4096
/* UnzParams.endMark: a caller built against another layout of the block is refused. */
#define UNZ_END_MARK 7
/* UnzParams.passwordTries: how many passwords are asked for per encrypted entry. */
#define UNZ_PASSWORD_TRIES 3

/* Action codes of the callback record. */
enum UnzAction
{
    UNZ_BEGIN_FILE = 1,   /* text: the entry's name; arg: its size */
    UNZ_PROGRESS = 2,     /* arg: bytes of the chunk just written (at most 64 KiB) */
    UNZ_END_BATCH = 3,    /* the run is over */
    UNZ_TRACE = 4,        /* text: a trace line (only when UnzParams.trace is set) */
    UNZ_BATCH_COUNT = 5,  /* arg: number of files to extract */
    UNZ_BATCH_BYTES = 6,  /* arg: their total size */
    UNZ_PASSWORD = 8,     /* text in: the entry's name; arg in: UNZ_PASSWORD_TRIES for a new password,
                             else the tries left. Out: answer 1 with the password in text and the
                             tries left in arg, or answer 0 for none */
    UNZ_CRC_ERROR = 9,    /* text: the entry's name. Out: answer 1 keeps the file, 0 deletes it */
    UNZ_OVERWRITE = 10,   /* text: the target's name; answer bit 0 in: the existing file is older.
                             Out: arg 1 overwrites, 0 keeps the existing file */
    UNZ_SKIPPED = 11      /* text: the entry's name; arg: an UnzSkipReason */
};

/* Why an entry was not extracted (UNZ_SKIPPED's argument). 4 to 9 are faults of the entry or of the
 * target, 1 to 3 are choices. */
enum UnzSkipReason
{
    UNZ_SKIP_KEPT_EXISTING = 1,   /* the existing file was not overwritten */
    UNZ_SKIP_NOT_PRESENT = 2,     /* freshening, and there is no file to freshen */
    UNZ_SKIP_NO_PASSWORD = 3,     /* no password was given */
    UNZ_SKIP_UNSAFE_NAME = 4,     /* absolute, drive-rooted, "..", "\", a symbolic link, or a folder
                                     on the way that is not a real folder */
    UNZ_SKIP_BAD_PASSWORD = 5,    /* every password given was wrong */
    UNZ_SKIP_CRC_ERROR = 6,       /* the data failed its CRC and the file was deleted */
    UNZ_SKIP_UNSUPPORTED = 7,     /* compression or encryption method not supported (e.g. AES) */
    UNZ_SKIP_DAMAGED = 8,         /* the data cannot be read or does not match its stated size */
    UNZ_SKIP_WRITE_ERROR = 9      /* the target cannot be written */
};

/* Handed to the callback, which may change answer, arg and text. */
typedef struct UnzCallbackRec
{
    void *caller;      /* UnzParams.caller */
    int32_t action;    /* an UnzAction */
    int32_t answer;
    int64_t arg;
    char text[UNZ_TEXT_SIZE];
} UnzCallbackRec;

/* Returns 0 to go on, -1 to stop the run (the entry being written is removed). */
typedef int (*UnzCallback)(UnzCallbackRec *rec);

/* Boolean fields are 0 (off) or nonzero (on). Texts are UTF-8 and NUL-terminated. */
typedef struct UnzParams
{
    void *caller;               /* handed back in every callback */
    int32_t version;            /* UNZ_DLL_VERSION */
    UnzCallback callback;       /* required */
    int32_t trace;              /* raise UNZ_TRACE texts */
    const char *password;       /* tried first on encrypted entries; may be NULL */
    int32_t test;               /* check the entries, write nothing */
    int32_t update;             /* the existing file is overwritten when older, unless the callback says */
    int32_t freshen;            /* only files that already exist are extracted (when older) */
    int32_t directories;        /* entries keep their folders; otherwise all go into the base folder */
    int32_t overwrite;          /* the existing file is overwritten, unless the callback says */
    int32_t specCount;          /* number of specs */
    const char *archiveName;
    const char *const *specs;   /* names or masks of the entries to extract; none means all */
    int32_t passwordTries;      /* UNZ_PASSWORD_TRIES */
    const char *baseFolder;     /* where the entries go; must exist */
    int32_t endMark;            /* UNZ_END_MARK */
} UnzParams;

/* Extracts the archive; returns the number of files extracted (or checked, with test). */
typedef int (*UnzDllExecFn)(const UnzParams *params);
typedef int (*GetUnzDllVersionFn)(void);

int UnzDllExec(const UnzParams *params);
int GetUnzDllVersion(void);

#ifdef __cplusplus
}
#endif

#endif
