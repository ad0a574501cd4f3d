%
(fillet plate: a 60 x 40 rectangle with R2.5 corners, holes of 1.5 and 0.8 mm)
N10 G90 G17 G21
N20 G0 Z5
N30 G0 X2.5 Y0
N40 G1 Z-1 F300
(outline: corners by radius and by centre offsets in turn)
N50 G1 X57.5 Y0 F600
N60 G3 X60 Y2.5 R2.5
N70 G1 X60 Y37.5
N80 G3 X57.5 Y40 I-2.5 J0
N90 G1 X2.5 Y40
N100 G3 X0 Y37.5 R2.5
N110 G1 X0 Y2.5
N120 G3 X2.5 Y0 I2.5 J0
N130 G0 Z5
(hole of 1.5 mm: a whole circle by I alone)
N140 G0 X15.75 Y20
N150 G1 Z-1
N160 G3 I-0.75
N170 G0 Z5
(hole of 0.8 mm)
N180 G0 X45.4 Y20
N190 G1 Z-1
N200 G3 I-0.4
N210 G0 Z5
N220 M30
%
