#pragma once
// The file version of a camera library: an ELF note (owner "CAMSDK", type 1) whose descriptor holds
// four little-endian 16-bit numbers, major.minor.release.build. The kit reads it from the program
// headers without loading the file.
#define QZL_SDK_STR2(x) #x
#define QZL_SDK_STR(x) QZL_SDK_STR2(x)
#define QZL_SDK_VERSION_NOTE(major, minor, release, build)                                                   \
    __asm__(".pushsection .note.camsdk,\"a\",@note\n"                                                        \
            ".balign 4\n"                                                                                    \
            ".long 7\n" /* name size, "CAMSDK" and its NUL */                                                \
            ".long 8\n" /* descriptor size */                                                                \
            ".long 1\n" /* type */                                                                           \
            ".asciz \"CAMSDK\"\n"                                                                            \
            ".balign 4\n"                                                                                    \
            ".short " QZL_SDK_STR(major) "," QZL_SDK_STR(minor) "," QZL_SDK_STR(release) "," QZL_SDK_STR(    \
                build) "\n"                                                                                  \
                       ".balign 4\n"                                                                         \
                       ".popsection\n")
