# Every instruction the translator's decoder knows, one a line, in the forms the translator sees
# (pseudo-instruction options off). The comment gives the fields the decoder must find; a target
# is relative to the instruction (+N) or absolute, for a function linked at 0x80000000.
        .set    noreorder
        .set    noat
        .text
words:
        add $3, $4, $5                  # rd=3 rs=4 rt=5
        addu $3, $4, $5                 # rd=3 rs=4 rt=5
        sub $3, $4, $5                  # rd=3 rs=4 rt=5
        subu $3, $4, $5                 # rd=3 rs=4 rt=5
        and $3, $4, $5                  # rd=3 rs=4 rt=5
        or $3, $4, $5                   # rd=3 rs=4 rt=5
        xor $3, $4, $5                  # rd=3 rs=4 rt=5
        nor $3, $4, $5                  # rd=3 rs=4 rt=5
        slt $3, $4, $5                  # rd=3 rs=4 rt=5
        sltu $3, $4, $5                 # rd=3 rs=4 rt=5
        dadd $3, $4, $5                 # rd=3 rs=4 rt=5
        daddu $3, $4, $5                # rd=3 rs=4 rt=5
        dsub $3, $4, $5                 # rd=3 rs=4 rt=5
        dsubu $3, $4, $5                # rd=3 rs=4 rt=5
        negu $3, $5                     # rd=3 rs=0 rt=5
        sll $3, $5, 7                   # rd=3 rt=5 sa=7
        srl $3, $5, 7                   # rd=3 rt=5 sa=7
        sra $3, $5, 7                   # rd=3 rt=5 sa=7
        dsll $3, $5, 7                  # rd=3 rt=5 sa=7
        dsrl $3, $5, 7                  # rd=3 rt=5 sa=7
        dsra $3, $5, 7                  # rd=3 rt=5 sa=7
        dsll32 $3, $5, 7                # rd=3 rt=5 sa=7
        dsrl32 $3, $5, 7                # rd=3 rt=5 sa=7
        dsra32 $3, $5, 7                # rd=3 rt=5 sa=7
        sllv $3, $5, $4                 # rd=3 rt=5 rs=4
        srlv $3, $5, $4                 # rd=3 rt=5 rs=4
        srav $3, $5, $4                 # rd=3 rt=5 rs=4
        dsllv $3, $5, $4                # rd=3 rt=5 rs=4
        dsrlv $3, $5, $4                # rd=3 rt=5 rs=4
        dsrav $3, $5, $4                # rd=3 rt=5 rs=4
        mult $4, $5                     # rs=4 rt=5
        multu $4, $5                    # rs=4 rt=5
        dmult $4, $5                    # rs=4 rt=5
        dmultu $4, $5                   # rs=4 rt=5
        div $zero, $4, $5               # rs=4 rt=5
        divu $zero, $4, $5              # rs=4 rt=5
        ddiv $zero, $4, $5              # rs=4 rt=5
        ddivu $zero, $4, $5             # rs=4 rt=5
        tge $4, $5                      # rs=4 rt=5
        tgeu $4, $5                     # rs=4 rt=5
        tlt $4, $5                      # rs=4 rt=5
        tltu $4, $5                     # rs=4 rt=5
        teq $4, $5                      # rs=4 rt=5
        tne $4, $5                      # rs=4 rt=5
        mfhi $3                         # rd=3
        mflo $3                         # rd=3
        mthi $4                         # rs=4
        mtlo $4                         # rs=4
        jr $ra                          # rs=31
        jr $4                           # rs=4
        jalr $4                         # rs=4 link=31
        jalr $8, $4                     # rd=8 rs=4
        syscall
        break
        sync
        nop
        addi $5, $4, -300               # rt=5 rs=4 imm=-300
        addiu $5, $4, -300              # rt=5 rs=4 imm=-300
        slti $5, $4, -300               # rt=5 rs=4 imm=-300
        sltiu $5, $4, -300              # rt=5 rs=4 imm=-300
        daddi $5, $4, -300              # rt=5 rs=4 imm=-300
        daddiu $5, $4, -300             # rt=5 rs=4 imm=-300
        andi $5, $4, 0xBEEF             # rt=5 rs=4 imm=48879
        ori $5, $4, 0xBEEF              # rt=5 rs=4 imm=48879
        xori $5, $4, 0xBEEF             # rt=5 rs=4 imm=48879
        lui $5, 0x8040                  # rt=5 imm=32832
        lb $5, -16($4)                  # rt=5 rs=4 imm=-16
        lbu $5, -16($4)                 # rt=5 rs=4 imm=-16
        lh $5, -16($4)                  # rt=5 rs=4 imm=-16
        lhu $5, -16($4)                 # rt=5 rs=4 imm=-16
        lw $5, -16($4)                  # rt=5 rs=4 imm=-16
        lwu $5, -16($4)                 # rt=5 rs=4 imm=-16
        lwl $5, -16($4)                 # rt=5 rs=4 imm=-16
        lwr $5, -16($4)                 # rt=5 rs=4 imm=-16
        ld $5, -16($4)                  # rt=5 rs=4 imm=-16
        ldl $5, -16($4)                 # rt=5 rs=4 imm=-16
        ldr $5, -16($4)                 # rt=5 rs=4 imm=-16
        ll $5, -16($4)                  # rt=5 rs=4 imm=-16
        lld $5, -16($4)                 # rt=5 rs=4 imm=-16
        sc $5, -16($4)                  # rt=5 rs=4 imm=-16
        scd $5, -16($4)                 # rt=5 rs=4 imm=-16
        sb $5, -16($4)                  # rt=5 rs=4 imm=-16
        sh $5, -16($4)                  # rt=5 rs=4 imm=-16
        sw $5, -16($4)                  # rt=5 rs=4 imm=-16
        swl $5, -16($4)                 # rt=5 rs=4 imm=-16
        swr $5, -16($4)                 # rt=5 rs=4 imm=-16
        sd $5, -16($4)                  # rt=5 rs=4 imm=-16
        sdl $5, -16($4)                 # rt=5 rs=4 imm=-16
        sdr $5, -16($4)                 # rt=5 rs=4 imm=-16
        lwc1 $f6, 24($29)               # ft=6 rs=29 imm=24
        ldc1 $f6, 24($29)               # ft=6 rs=29 imm=24
        swc1 $f6, 24($29)               # ft=6 rs=29 imm=24
        sdc1 $f6, 24($29)               # ft=6 rs=29 imm=24
        cache 0x19, 8($4)               # op=25 rs=4 imm=8
        beq $4, $5, .+12                # rs=4 rt=5 target=+12
        bne $4, $5, .-8                 # rs=4 rt=5 target=-8
        beql $4, $5, .+16               # rs=4 rt=5 target=+16
        bnel $4, $5, .+16               # rs=4 rt=5 target=+16
        beq $4, $zero, .+8              # rs=4 rt=0 target=+8
        bne $4, $zero, .+8              # rs=4 rt=0 target=+8
        b .+20                          # rs=0 rt=0 target=+20
        blez $4, .+24                   # rs=4 target=+24
        bgtz $4, .+24                   # rs=4 target=+24
        blezl $4, .+24                  # rs=4 target=+24
        bgtzl $4, .+24                  # rs=4 target=+24
        bltz $4, .+24                   # rs=4 target=+24
        bgez $4, .+24                   # rs=4 target=+24
        bltzl $4, .+24                  # rs=4 target=+24
        bgezl $4, .+24                  # rs=4 target=+24
        bltzal $4, .+24                 # rs=4 target=+24
        bgezal $4, .+24                 # rs=4 target=+24
        bltzall $4, .+24                # rs=4 target=+24
        bgezall $4, .+24                # rs=4 target=+24
        bgezal $zero, .+8               # rs=0 target=+8
        bc1f .+32                       # target=+32
        bc1t .+32                       # target=+32
        bc1fl .+32                      # target=+32
        bc1tl .+32                      # target=+32
        tgei $4, 9                      # rs=4 imm=9
        tgeiu $4, 9                     # rs=4 imm=9
        tlti $4, 9                      # rs=4 imm=9
        tltiu $4, 9                     # rs=4 imm=9
        teqi $4, 9                      # rs=4 imm=9
        tnei $4, 9                      # rs=4 imm=9
        j 0x400                         # target=0x80000400
        jal 0x123454                    # target=0x80123454
        mfc0 $5, $12                    # rt=5 rd=12
        mtc0 $5, $12                    # rt=5 rd=12
        dmfc0 $5, $12                   # rt=5 rd=12
        dmtc0 $5, $12                   # rt=5 rd=12
        tlbr
        tlbwi
        tlbwr
        tlbp
        eret
        mfc1 $5, $f7                    # rt=5 fs=7
        mtc1 $5, $f7                    # rt=5 fs=7
        dmfc1 $5, $f7                   # rt=5 fs=7
        dmtc1 $5, $f7                   # rt=5 fs=7
        cfc1 $5, $31                    # rt=5 rd=31
        ctc1 $5, $31                    # rt=5 rd=31
        add.s $f2, $f4, $f6             # fd=2 fs=4 ft=6
        sub.s $f2, $f4, $f6             # fd=2 fs=4 ft=6
        mul.s $f2, $f4, $f6             # fd=2 fs=4 ft=6
        div.s $f2, $f4, $f6             # fd=2 fs=4 ft=6
        sqrt.s $f2, $f4                 # fd=2 fs=4
        abs.s $f2, $f4                  # fd=2 fs=4
        mov.s $f2, $f4                  # fd=2 fs=4
        neg.s $f2, $f4                  # fd=2 fs=4
        round.l.s $f2, $f4              # fd=2 fs=4
        trunc.l.s $f2, $f4              # fd=2 fs=4
        ceil.l.s $f2, $f4               # fd=2 fs=4
        floor.l.s $f2, $f4              # fd=2 fs=4
        round.w.s $f2, $f4              # fd=2 fs=4
        trunc.w.s $f2, $f4              # fd=2 fs=4
        ceil.w.s $f2, $f4               # fd=2 fs=4
        floor.w.s $f2, $f4              # fd=2 fs=4
        c.f.s $f4, $f6                  # fs=4 ft=6
        c.un.s $f4, $f6                 # fs=4 ft=6
        c.eq.s $f4, $f6                 # fs=4 ft=6
        c.ueq.s $f4, $f6                # fs=4 ft=6
        c.olt.s $f4, $f6                # fs=4 ft=6
        c.ult.s $f4, $f6                # fs=4 ft=6
        c.ole.s $f4, $f6                # fs=4 ft=6
        c.ule.s $f4, $f6                # fs=4 ft=6
        c.sf.s $f4, $f6                 # fs=4 ft=6
        c.ngle.s $f4, $f6               # fs=4 ft=6
        c.seq.s $f4, $f6                # fs=4 ft=6
        c.ngl.s $f4, $f6                # fs=4 ft=6
        c.lt.s $f4, $f6                 # fs=4 ft=6
        c.nge.s $f4, $f6                # fs=4 ft=6
        c.le.s $f4, $f6                 # fs=4 ft=6
        c.ngt.s $f4, $f6                # fs=4 ft=6
        add.d $f2, $f4, $f6             # fd=2 fs=4 ft=6
        sub.d $f2, $f4, $f6             # fd=2 fs=4 ft=6
        mul.d $f2, $f4, $f6             # fd=2 fs=4 ft=6
        div.d $f2, $f4, $f6             # fd=2 fs=4 ft=6
        sqrt.d $f2, $f4                 # fd=2 fs=4
        abs.d $f2, $f4                  # fd=2 fs=4
        mov.d $f2, $f4                  # fd=2 fs=4
        neg.d $f2, $f4                  # fd=2 fs=4
        round.l.d $f2, $f4              # fd=2 fs=4
        trunc.l.d $f2, $f4              # fd=2 fs=4
        ceil.l.d $f2, $f4               # fd=2 fs=4
        floor.l.d $f2, $f4              # fd=2 fs=4
        round.w.d $f2, $f4              # fd=2 fs=4
        trunc.w.d $f2, $f4              # fd=2 fs=4
        ceil.w.d $f2, $f4               # fd=2 fs=4
        floor.w.d $f2, $f4              # fd=2 fs=4
        c.f.d $f4, $f6                  # fs=4 ft=6
        c.un.d $f4, $f6                 # fs=4 ft=6
        c.eq.d $f4, $f6                 # fs=4 ft=6
        c.ueq.d $f4, $f6                # fs=4 ft=6
        c.olt.d $f4, $f6                # fs=4 ft=6
        c.ult.d $f4, $f6                # fs=4 ft=6
        c.ole.d $f4, $f6                # fs=4 ft=6
        c.ule.d $f4, $f6                # fs=4 ft=6
        c.sf.d $f4, $f6                 # fs=4 ft=6
        c.ngle.d $f4, $f6               # fs=4 ft=6
        c.seq.d $f4, $f6                # fs=4 ft=6
        c.ngl.d $f4, $f6                # fs=4 ft=6
        c.lt.d $f4, $f6                 # fs=4 ft=6
        c.nge.d $f4, $f6                # fs=4 ft=6
        c.le.d $f4, $f6                 # fs=4 ft=6
        c.ngt.d $f4, $f6                # fs=4 ft=6
        cvt.d.s $f2, $f4                # fd=2 fs=4
        cvt.w.s $f2, $f4                # fd=2 fs=4
        cvt.l.s $f2, $f4                # fd=2 fs=4
        cvt.s.d $f2, $f4                # fd=2 fs=4
        cvt.w.d $f2, $f4                # fd=2 fs=4
        cvt.l.d $f2, $f4                # fd=2 fs=4
        cvt.s.w $f2, $f4                # fd=2 fs=4
        cvt.d.w $f2, $f4                # fd=2 fs=4
        cvt.s.l $f2, $f4                # fd=2 fs=4
        cvt.d.l $f2, $f4                # fd=2 fs=4
