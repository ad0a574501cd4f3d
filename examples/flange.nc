%
(flange: outline, bolt circle and a slot)
N10 G90 G17 G21
N20 G0 Z5
N30 G0 X0 Y-40
N40 G1 Z-1.5 F200
(outline: four arcs by radius)
N50 G2 X-40 Y0 R40 F600
N60 G2 X0 Y40 R40
N70 G2 X40 Y0 R40
N80 G2 X0 Y-40 R40
N90 G0 Z5
(bolt hole: a whole circle by I alone)
N100 G0 X25 Y0
N110 G1 Z-1.5
N120 G3 I-5
N130 G0 Z5
(slot with rounded ends by centre offsets)
N140 G0 X-10 Y20
N150 G1 Z-1.5
N160 G1 X10 Y20
N170 G3 X10 Y10 I0 J-5
N180 G1 X-10 Y10
N190 G3 X-10 Y20 I0 J5
N200 G0 Z5
N210 M5
N220 M30
%
