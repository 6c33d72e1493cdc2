# A loop built on branch-likely instructions, whose delay slots run only when they branch:
# the sum of position * weight over the set bits of a0 (1000 when a0 is 0).
        .set    noreorder
        .text
        .globl  weighted_bits
        .type   weighted_bits, @function
weighted_bits:
        move    $v0, $zero
        move    $t0, $zero
        beqzl   $a0, 2f
        addiu   $v0, $v0, 1000
1:      andi    $t1, $a0, 1
        beql    $t1, $zero, 3f
        srl     $a0, $a0, 1
        mult    $t0, $a1
        mflo    $t2
        addu    $v0, $v0, $t2
        srl     $a0, $a0, 1
3:      bnel    $a0, $zero, 1b
        addiu   $t0, $t0, 1
2:      jr      $ra
        nop
        .size   weighted_bits, .-weighted_bits
