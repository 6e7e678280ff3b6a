# The int 10h handler of HOOK10.EXE. A mode set (AH = 00h) first calls hook_before_mode_set on
# our own segments and stack, with the caller's registers saved; every call then goes on to the
# previous handler, which returns to the caller itself.
  .code16
  .text
  .globl int10_hook
int10_hook:
  cmpb $0x00, %ah
  jne 1f
  pushal
  pushw %ds
  pushw %es
  pushw %fs
  pushw %gs
  movw %ss, %cs:hook_saved_ss
  movl %esp, %cs:hook_saved_esp
  movw %cs, %bx
  movw %bx, %ds
  movw %bx, %es
  movw %bx, %ss
  movl $hook_stack_top, %esp
  cld
  movzbl %al, %eax
  pushl %eax
  calll hook_before_mode_set
  addl $4, %esp
  movw %cs:hook_saved_ss, %ss
  movl %cs:hook_saved_esp, %esp
  popw %gs
  popw %fs
  popw %es
  popw %ds
  popal
1:
  ljmpw *%cs:old_int10

  .data
  .balign 4
  .globl old_int10
old_int10:
  .word 0, 0
hook_saved_esp:
  .long 0
hook_saved_ss:
  .word 0

  .bss
  .balign 16
hook_stack:
  .space 4096
hook_stack_top:
