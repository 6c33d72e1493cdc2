# A hand-written leaf function: adds one to the first score.
        .set    noreorder
        .text
        .globl  bump_scores
        .type   bump_scores, @function
bump_scores:
        lui     $t0, %hi(scores)
        addiu   $t0, $t0, %lo(scores)
        lw      $t1, 0($t0)
        addiu   $t1, $t1, 1
        jr      $ra
        sw      $t1, 0($t0)
        .size   bump_scores, .-bump_scores
