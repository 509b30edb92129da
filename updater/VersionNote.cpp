// Linked into the program itself: the "Ovrin" note that carries its version, which the updater
// reads back from the file on disk to learn what is installed.
#ifndef OVRIN_NOTE_VERSION
    #define OVRIN_NOTE_VERSION OVRIN_VERSION_STRING
#endif

__asm__(".pushsection .note.ovrin.version, \"a\", @note\n"
        ".balign 4\n"
        ".long 6\n"
        ".long 2f - 1f\n"
        ".long 1\n"
        ".asciz \"Ovrin\"\n"
        ".balign 4\n"
        "1: .asciz \"" OVRIN_NOTE_VERSION "\"\n"
        "2: .balign 4\n"
        ".popsection\n");
