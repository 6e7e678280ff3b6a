# Start-up code of the DOS programs (tiny model), and the one DOS service that cannot be called
# from compiled code: EXEC, after which the stack must be restored from the code segment.
#
# The MZ header (see dos.ld) starts us with CS = SS = our PSP's segment and the image at offset
# 100h, exactly like a COM program, so DS and ES only need to follow CS. The stack pointer's upper
# 16 bits stay zero: compiled code addresses the stack through ESP.
  .code16gcc

  .section .text.start, "ax"
  .globl _start
_start:
  movw %cs, %ax
  movw %ax, %ds
  movw %ax, %es
  cli
  movw %ax, %ss
  movl $0xFFFC, %esp
  sti
  cld
  # DOS does not clear the memory behind the image: zero .bss ourselves, a double word per step
  # (the linker script aligns both of its ends to 16 bytes).
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  shrw $2, %cx
  xorl %eax, %eax
  rep stosl
  calll dos_start
  # dos_start ends the run itself; should it return, end with status 0.
  movw $0x4C00, %ax
  int $0x21

# uint16_t dos_exec(const char *path, const void *parameter_block)
# Runs a program with DOS EXEC (4B00h) and returns once it has ended: 0, or the DOS error code
# when it could not be started. Every register but CS:IP may be lost across EXEC, so SS:ESP are
# saved where CS can reach them.
  .text
  .globl dos_exec
dos_exec:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 20(%esp), %edx
  movl 24(%esp), %ebx
  pushl %ds
  pushl %es
  pushl %fs
  pushl %gs
  movl %esp, %cs:exec_saved_esp
  movw $0x4B00, %ax
  int $0x21
  # Nothing below may touch the carry flag until it is tested.
  cli
  movw %cs, %bp
  movw %bp, %ss
  movl %cs:exec_saved_esp, %esp
  sti
  cld
  popl %gs
  popl %fs
  popl %es
  popl %ds
  jc 1f
  xorl %eax, %eax
  jmp 2f
1:
  movzwl %ax, %eax
2:
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  retl

  .data
  .balign 4
exec_saved_esp:
  .long 0
