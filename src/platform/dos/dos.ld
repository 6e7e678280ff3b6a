/* Linker script of the DOS programs: one flat binary holding a hand-made MZ header and the tiny
 * model image. The header starts the program with CS = SS = the PSP's segment and IP at 100h
 * (initial CS and SS of FFF0h, relative to the load segment just behind the PSP), and asks DOS
 * for exactly one 64 KiB segment: PSP, image, .bss, heap arena and stack. No relocations. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

__stack_size = 0x3000;  /* the deepest call chain needs about 5.5 KiB */
__segment_end = 0x10000;
__stack_top = 0xFFFC;

SECTIONS {
  .header 0 : AT(0) {
    SHORT(0x5A4D)                       /* "MZ" */
    SHORT(__file_size % 512)            /* bytes in the last 512-byte page (0: a whole page) */
    SHORT((__file_size + 511) / 512)    /* pages in the file */
    SHORT(0)                            /* relocation entries */
    SHORT(2)                            /* header size in paragraphs */
    SHORT(__extra_paragraphs)           /* paragraphs needed behind the image */
    SHORT(__extra_paragraphs)           /* and wanted: no more, so EXEC finds memory free */
    SHORT(0xFFF0)                       /* initial SS, relative: the PSP's segment */
    SHORT(__stack_top)                  /* initial SP */
    SHORT(0)                            /* checksum, unused */
    SHORT(_start)                       /* initial IP */
    SHORT(0xFFF0)                       /* initial CS, relative: the PSP's segment */
    SHORT(0x1C)                         /* offset of the (empty) relocation table */
    SHORT(0)                            /* overlay number */
    LONG(0)                             /* pads the header to 32 bytes */
  }

  .image 0x100 : AT(0x20) {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
  }
  __file_size = 0x20 + SIZEOF(.image);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }

  __heap_start = __bss_end;
  __heap_end = __segment_end - __stack_size;
  __extra_paragraphs = (__segment_end - 0x100 - SIZEOF(.image)) / 16;

  /* The DOS programs run no static constructors: the core has none, and nothing would call them. */
  .constructors (NOLOAD) : { *(.init_array*) *(.ctors*) *(.preinit_array*) }

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.*) }
}

ASSERT(SIZEOF(.constructors) == 0, "static constructors are not run in the DOS programs")
ASSERT(__heap_start + 0x400 <= __heap_end, "code, data and stack leave no room for the heap")
