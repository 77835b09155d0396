# Functions that leave the vector registers' upper halves dirty on their way
# out, and functions that do not, for check_upper_state_test.sh. Each name
# says which it is: Dirty* must be named by the check, Clean* must not.
	.text

# Returns right after a 256-bit store.
	.globl DirtyReturn
DirtyReturn:
	vmovdqu %ymm0, (%rdi)
	ret

	.globl CleanReturn
CleanReturn:
	vmovdqu %ymm0, (%rdi)
	vzeroupper
	ret

# Ends in a jump to the 128-bit code, as a wider pass that leaves the rest
# of a row to the narrower one does.
	.globl DirtyTailJump
DirtyTailJump:
	vpaddd %ymm1, %ymm0, %ymm0
	jmp NarrowerPass

	.globl CleanTailJump
CleanTailJump:
	vpaddd %ymm1, %ymm0, %ymm0
	vzeroupper
	jmp NarrowerPass

# Calls the C library through the PLT.
	.globl DirtyPltCall
DirtyPltCall:
	vmovdqu %ymm0, (%rdi)
	call memcpy@PLT
	ret

# Calls through a register (a pass table's entry).
	.globl DirtyIndirectCall
DirtyIndirectCall:
	vmovdqu %ymm0, (%rdi)
	call *%rax
	ret

# Clears only on one branch: the other jumps past the clear.
	.globl DirtySkippedClear
DirtySkippedClear:
	vmovdqu %ymm0, (%rdi)
	test %rsi, %rsi
	je 1f
	vzeroupper
1:	ret

# A loop over 256-bit lanes whose back edge returns to wide code; the only
# way out clears.
	.globl CleanLoop
CleanLoop:
1:	vpaddd %ymm1, %ymm0, %ymm0
	dec %rsi
	jne 1b
	vzeroupper
	ret

# The wide code after the clear is reached again through the back edge, and
# then leaves by the early exit.
	.globl DirtyLoopExit
DirtyLoopExit:
	vzeroupper
1:	test %rdx, %rdx
	je 2f
	vpaddd %ymm1, %ymm0, %ymm0
	dec %rsi
	jne 1b
	vzeroupper
2:	ret

# Legacy SSE while the state is dirty.
	.globl DirtyLegacySse
DirtyLegacySse:
	vmovdqu %ymm0, (%rdi)
	movdqa %xmm0, %xmm1
	vzeroupper
	ret

# Calls a function of its own archive that clears before anything else.
	.globl CleanCallToClearing
CleanCallToClearing:
	vmovdqu %ymm0, (%rdi)
	call ClearsFirst
	ret

	.globl ClearsFirst
ClearsFirst:
	vzeroupper
	movdqa %xmm0, %xmm1
	ret

# Calls a function of its own archive that runs legacy SSE at once.
	.globl DirtyCallToLegacy
DirtyCallToLegacy:
	vmovdqu %ymm0, (%rdi)
	call LegacyOnly
	vzeroupper
	ret

	.globl LegacyOnly
LegacyOnly:
	movdqa %xmm0, %xmm1
	ret

# A helper that takes a 256-bit vector by value is part of its callers'
# vector code: it may return dirty, and its callers must clear after it.
	.globl _Z9WideStageDv8_f
_Z9WideStageDv8_f:
	vaddps %ymm0, %ymm0, %ymm0
	ret

	.globl CleanCallToWide
CleanCallToWide:
	vmovaps %ymm1, %ymm0
	call _Z9WideStageDv8_f
	vzeroupper
	ret

	.globl DirtyAfterWide
DirtyAfterWide:
	vmovaps %ymm1, %ymm0
	call _Z9WideStageDv8_f
	ret

# A helper that takes its vector by reference gets it from memory: it must
# clear like any other function.
	.globl _Z9WideStageRKDv8_f
_Z9WideStageRKDv8_f:
	vmovaps (%rdi), %ymm0
	ret

	.section .note.GNU-stack,"",@progbits
