SECTIONS {
  .vectors 0x0 : { KEEP(*(.vectors)) }
  .text 0x1000 : { *(.text*) }
  .rodata 0x08000000 : { *(.rodata*) }
  .data 0x20000000 : { *(.data*) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
ENTRY(_start)
