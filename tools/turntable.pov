// Turntable scene: a hand-cranked gear train driving a small piston engine,
// built on a back plate. Render one view with Declare=Entry=N (N = 1..24);
// view N shows the model turned about the x axis by 15 * (N - 1) degrees,
// top edge tipping toward the camera.
//
// Camera: orthographic, 100 pixels per unit in a 632 x 480 picture, with the
// turning axis (the world x axis) on the centre of pixel row 243.

#version 3.7;

#ifndef (Entry)
#declare Entry = 1;
#end

#declare Turn = 15 * (Entry - 1);

global_settings {
    assumed_gamma 1.0
    ambient_light rgb 1
    max_trace_level 5
}

background { rgb 1 }

// Pixel centres sit at (col + 0.5, row + 0.5); the picture centre is the
// corner between rows 239 and 240, so the axis row 243 lies 3.5 px below it.
#declare PixelSize = 0.01;
#declare AxisDrop = 3.5 * PixelSize;

camera {
    orthographic
    location <0, AxisDrop, -20>
    direction z
    right x * 632 * PixelSize
    up y * 480 * PixelSize
}

// Lights stay put while the model turns.
light_source {
    <-9, 12, -16> rgb 0.90
    area_light <2.4, 0, 0>, <0, 2.4, 0>, 7, 7
    adaptive 1
    circular
    orient
}
light_source { <14, 3, -10> rgb 0.30 shadowless }
light_source { <2, -10, -6> rgb 0.12 shadowless }

// ---------------------------------------------------------------- materials

#declare PaintNavy = texture {
    pigment { rgb <0.030, 0.060, 0.120> }
    finish { ambient 0.12 diffuse 0.70 specular 0.15 roughness 0.035 }
}
#declare PaintRed = texture {
    pigment { rgb <0.420, 0.030, 0.020> }
    finish { ambient 0.15 diffuse 0.70 specular 0.25 roughness 0.015 }
}
#declare Brass = texture {
    pigment { rgb <0.480, 0.300, 0.075> }
    finish { ambient 0.12 diffuse 0.65 specular 0.30 roughness 0.012 metallic 0.8 }
}
#declare Bronze = texture {
    pigment { rgb <0.380, 0.150, 0.060> }
    finish { ambient 0.12 diffuse 0.65 specular 0.30 roughness 0.012 metallic 0.8 }
}
#declare Steel = texture {
    pigment { rgb <0.220, 0.235, 0.255> }
    finish { ambient 0.12 diffuse 0.65 specular 0.30 roughness 0.010 metallic 0.8 }
}
#declare DarkSteel = texture {
    pigment { rgb <0.090, 0.100, 0.120> }
    finish { ambient 0.15 diffuse 0.70 specular 0.25 roughness 0.012 metallic 0.6 }
}
#declare Alloy = texture {
    pigment { rgb <0.300, 0.310, 0.325> }
    finish { ambient 0.12 diffuse 0.65 specular 0.20 roughness 0.030 metallic 0.5 }
}
#declare Wood = texture {
    pigment { rgb <0.300, 0.120, 0.040> }
    finish { ambient 0.15 diffuse 0.70 specular 0.15 roughness 0.030 }
}

// ---------------------------------------------------------------- gears

#declare PressureAngle = radians(20);

#macro Involute(A)
    (tan(A) - A)
#end

// Half of a tooth's angular width (radians) at radius R.
#macro ToothHalfAngle(N, Rp, Rb, R)
    (pi / (2 * N) + Involute(PressureAngle) - Involute(acos(min(1, Rb / R))))
#end

// One involute tooth pointing along +x, from just inside the root circle to
// the tip, extruded along z over [-Th/2, Th/2].
#macro Tooth(N, M, Th)
    #local Rp = M * N / 2;
    #local Ra = Rp + M;
    #local Rr = Rp - 1.25 * M;
    #local Rb = Rp * cos(PressureAngle);
    #local Rs = max(Rb, Rr);
    #local R0 = Rr - 0.02;
    #local Steps = 6;
    prism {
        linear_spline
        -Th / 2, Th / 2, 2 * Steps + 5,
        #local H = ToothHalfAngle(N, Rp, Rb, Rs);
        <R0 * cos(-H), R0 * sin(-H)>,
        #for (I, 0, Steps)
            #local R = Rs + (Ra - Rs) * I / Steps;
            #local H = ToothHalfAngle(N, Rp, Rb, R);
            <R * cos(-H), R * sin(-H)>,
        #end
        #for (I, Steps, 0, -1)
            #local R = Rs + (Ra - Rs) * I / Steps;
            #local H = ToothHalfAngle(N, Rp, Rb, R);
            <R * cos(H), R * sin(H)>,
        #end
        #local H = ToothHalfAngle(N, Rp, Rb, Rs);
        <R0 * cos(H), R0 * sin(H)>,
        <R0 * cos(-H), R0 * sin(-H)>
        rotate -90 * x
    }
#end

// Spur gear about the z axis, face width Th, one tooth centred at angle Phase
// (degrees). The web between rim and hub is thinner and carries Holes round
// lightening holes (none when Holes = 0).
#macro SpurGear(N, M, Th, Phase, Holes, HubR, HubTh, Bore)
    #local Rp = M * N / 2;
    #local Rr = Rp - 1.25 * M;
    #local RimIn = Rr - max(0.06, 2 * M);
    #local Web = Th * 0.45;
    union {
        #local T = object { Tooth(N, M, Th) }
        #for (K, 0, N - 1)
            object { T rotate z * (Phase + K * 360 / N) }
        #end
        difference {
            cylinder { <0, 0, -Th / 2>, <0, 0, Th / 2>, Rr + 0.005 }
            #if (RimIn > HubR + 0.04)
                cylinder { <0, 0, -Th>, <0, 0, -Web / 2>, RimIn }
                cylinder { <0, 0, Web / 2>, <0, 0, Th>, RimIn }
            #end
            #if (Holes > 0)
                #local HoleR = (RimIn - HubR) * 0.36;
                #local HoleAt = (RimIn + HubR) / 2;
                #for (K, 0, Holes - 1)
                    cylinder {
                        <HoleAt, 0, -Th>, <HoleAt, 0, Th>, HoleR
                        rotate z * (Phase + 90 + K * 360 / Holes)
                    }
                #end
            #end
            cylinder { <0, 0, -Th>, <0, 0, Th>, Bore }
        }
        difference {
            cylinder { <0, 0, -HubTh / 2>, <0, 0, HubTh / 2>, HubR }
            cylinder { <0, 0, -HubTh>, <0, 0, HubTh>, Bore }
        }
    }
#end

// Angle (degrees) at which gear B needs a tooth so that it meshes with gear
// A, given A's tooth phase, both tooth counts and the direction from A's
// centre to B's centre.
#macro MeshPhase(NA, PhaseA, NB, Dir)
    (Dir + 180 + 180 / NB - (PhaseA - Dir) * NA / NB)
#end

// ---------------------------------------------------------------- small parts

#macro HexNut(Across, Th)
    intersection {
        #for (K, 0, 2)
            box { <-Across / 2, -1, -Th / 2>, <Across / 2, 1, Th / 2> rotate z * (K * 60) }
        #end
        cylinder { <0, 0, -Th / 2>, <0, 0, Th / 2>, Across * 0.57 }
    }
#end

// Hex-head bolt through the plate: head on the front face, nut at the back.
#macro Bolt(P)
    union {
        object { HexNut(0.14, 0.06) translate z * (PlateZ0 - 0.03) }
        sphere { <0, 0, 0>, 0.055 scale <1, 1, 0.45> translate z * (PlateZ0 - 0.06) }
        cylinder { <0, 0, PlateZ1 - 0.01>, <0, 0, PlateZ1 + 0.09>, 0.035 }
        object { HexNut(0.14, 0.06) translate z * (PlateZ1 + 0.03) }
        translate <P.x, P.y, 0>
        texture { Steel }
    }
#end

// Box with rounded vertical edges (corner radius R), extruded along z.
#macro RoundedPlate(X0, Y0, X1, Y1, Z0, Z1, R)
    union {
        box { <X0 + R, Y0, Z0>, <X1 - R, Y1, Z1> }
        box { <X0, Y0 + R, Z0>, <X1, Y1 - R, Z1> }
        cylinder { <X0 + R, Y0 + R, Z0>, <X0 + R, Y0 + R, Z1>, R }
        cylinder { <X1 - R, Y0 + R, Z0>, <X1 - R, Y0 + R, Z1>, R }
        cylinder { <X0 + R, Y1 - R, Z0>, <X0 + R, Y1 - R, Z1>, R }
        cylinder { <X1 - R, Y1 - R, Z0>, <X1 - R, Y1 - R, Z1>, R }
    }
#end

// Shaft along z from the plate face forward to ZFront, with a standoff
// collar on the plate and a nut at the front end.
#macro Shaft(P, ZFront, R)
    union {
        cylinder { <0, 0, ZFront + 0.02>, <0, 0, PlateZ0 + 0.01>, R }
        cylinder { <0, 0, PlateZ0 - 0.14>, <0, 0, PlateZ0 + 0.01>, R + 0.07 }
        object { HexNut(2 * R + 0.1, 0.07) translate z * (ZFront - 0.015) }
        sphere { <0, 0, 0>, R scale <1, 1, 0.5> translate z * (ZFront - 0.05) }
        // through the plate, nutted at the back
        cylinder { <0, 0, PlateZ1 - 0.01>, <0, 0, PlateZ1 + 0.13>, R }
        object { HexNut(2 * R + 0.1, 0.07) translate z * (PlateZ1 + 0.105) }
        sphere { <0, 0, 0>, R scale <1, 1, 0.5> translate z * (PlateZ1 + 0.13) }
        translate <P.x, P.y, 0>
        texture { Steel }
    }
#end

// ---------------------------------------------------------------- layout

#declare Module = 0.05;
#declare PlateZ0 = 0.30;
#declare PlateZ1 = 0.42;

// Back layer (z around 0): the hand-cranked wheel G1 and the pinion G2.
#declare N1 = 40;
#declare C1 = <-1.30, 0.10, 0>;
#declare Phase1 = 4;

#declare N2 = 14;
#declare Dir12 = -15;
#declare C2 = C1 + Module * (N1 + N2) / 2 * <cos(radians(Dir12)), sin(radians(Dir12)), 0>;
#declare Phase2 = MeshPhase(N1, Phase1, N2, Dir12);

// Front layer (z around -0.32): G3 rides on the pinion shaft and drives G4.
#declare N3 = 32;
#declare Phase3 = 7;
#declare N4 = 18;
#declare Dir34 = 30;
#declare C4 = C2 + Module * (N3 + N4) / 2 * <cos(radians(Dir34)), sin(radians(Dir34)), 0>;
#declare Phase4 = MeshPhase(N3, Phase3, N4, Dir34);

#declare BackZ = 0.0;
#declare FrontZ = -0.32;

// Slider crank: crank pin on G4's crank disc, rod to a piston in a cylinder
// lying along x in front of the plate.
#declare CrankR = 0.20;
#declare CrankAngle = 50;
#declare RodZ = -0.66;
#declare RodLen = 0.85;
#declare PinA = C4 + CrankR * <cos(radians(CrankAngle)), sin(radians(CrankAngle)), 0>;
#declare CylY = C4.y;
#declare PinB = <PinA.x + sqrt(RodLen * RodLen - pow(PinA.y - CylY, 2)), CylY, 0>;
#declare CylX0 = 1.80;
#declare CylX1 = 2.42;
#declare Bore = 0.17;

// Hand crank on G1.
#declare HandleAngle = 215;
#declare HandleArm = 0.74;
#declare HandleAt = C1 + HandleArm * <cos(radians(HandleAngle)), sin(radians(HandleAngle)), 0>;

#declare BackPlate = difference {
    object { RoundedPlate(-2.55, -1.28, 2.55, 1.28, PlateZ0, PlateZ1, 0.22) }
    // shallow groove around the face
    difference {
        object { RoundedPlate(-2.42, -1.15, 2.42, 1.15, PlateZ0 - 0.01, PlateZ0 + 0.012, 0.14) }
        object { RoundedPlate(-2.37, -1.10, 2.37, 1.10, PlateZ0 - 0.02, PlateZ0 + 0.02, 0.10) }
    }
    texture { PaintNavy }
}

// Stiffening ribs on the back of the plate.
#declare Ribs = union {
    #for (K, -1, 1, 2)
        difference {
            box { <-2.20, K * 0.92 - 0.07, PlateZ1 - 0.01>, <2.20, K * 0.92 + 0.07, PlateZ1 + 0.10> }
            #for (J, -1, 1, 2)
                cylinder { <J * 2.20, K * 0.92 - 0.1, PlateZ1 + 0.10>, <J * 2.20, K * 0.92 + 0.1, PlateZ1 + 0.10>, 0.11 }
            #end
        }
    #end
    texture { DarkSteel }
}

// Spoked flywheel on the back end of G1's shaft.
#declare FlyR = 0.92;
#declare FlyZ = PlateZ1 + 0.32;
#declare Flywheel = union {
    union {
        difference {
            cylinder { <0, 0, -0.08>, <0, 0, 0.08>, FlyR }
            cylinder { <0, 0, -0.1>, <0, 0, 0.1>, FlyR - 0.13 }
        }
        torus { FlyR - 0.13, 0.03 rotate x * 90 translate z * -0.06 }
        torus { FlyR - 0.13, 0.03 rotate x * 90 translate z * 0.06 }
        #for (K, 0, 5)
            cylinder {
                <0.12, 0, 0>, <FlyR - 0.10, 0, 0>, 0.045
                scale <1, 1, 1.3>
                rotate z * (K * 60 + 10)
            }
        #end
        cylinder { <0, 0, -0.09>, <0, 0, 0.09>, 0.17 }
        texture { PaintRed }
    }
    union {
        cylinder { <0, 0, -0.32>, <0, 0, 0.14>, 0.07 }
        object { HexNut(0.24, 0.07) translate z * 0.12 }
        sphere { <0, 0, 0>, 0.07 scale <1, 1, 0.5> translate z * 0.15 }
        texture { Steel }
    }
    translate C1 + z * FlyZ
}

#declare Bolts = union {
    Bolt(<-2.32, -1.05, 0>)
    Bolt(<2.32, -1.05, 0>)
    Bolt(<-2.32, 1.05, 0>)
    Bolt(<2.32, 1.05, 0>)
}

#declare Gear1 = union {
    object { SpurGear(N1, Module, 0.22, Phase1, 6, 0.20, 0.34, 0.07) texture { Brass } }
    // crank arm and handle
    union {
        cylinder { <0, 0, -0.20>, <0, 0, -0.27>, 0.13 }
        box { <0, -0.055, -0.27>, <HandleArm, 0.055, -0.21> rotate z * HandleAngle }
        cylinder { <0, 0, -0.20>, <0, 0, -0.27>, 0.08 translate (HandleAt - C1) }
        texture { DarkSteel }
    }
    union {
        cylinder { <0, 0, -0.27>, <0, 0, -0.33>, 0.04 }
        cylinder { <0, 0, -0.32>, <0, 0, -0.64>, 0.075 }
        sphere { <0, 0, 0>, 0.075 scale <1, 1, 0.6> translate z * -0.64 }
        torus { 0.06, 0.02 rotate x * 90 translate z * -0.34 }
        translate (HandleAt - C1)
        texture { Wood }
    }
    translate C1 + z * BackZ
}

#declare Gear2 = object {
    SpurGear(N2, Module, 0.26, Phase2, 0, 0.14, 0.30, 0.06)
    translate C2 + z * BackZ
    texture { Steel }
}

#declare Gear3 = object {
    SpurGear(N3, Module, 0.18, Phase3, 5, 0.17, 0.30, 0.06)
    translate C2 + z * FrontZ
    texture { Bronze }
}

#declare Gear4 = union {
    object { SpurGear(N4, Module, 0.18, Phase4, 0, 0.15, 0.30, 0.06) texture { Brass } }
    // crank disc with counterweight lobe and pin
    difference {
        union {
            cylinder { <0, 0, -0.50>, <0, 0, -0.58>, 0.28 }
            cylinder { <0, 0, -0.47>, <0, 0, -0.50>, 0.16 }
        }
        cylinder { <0, 0, -0.60>, <0, 0, -0.45>, 0.05 translate 0.16 * <cos(radians(CrankAngle + 180)), sin(radians(CrankAngle + 180)), 0> }
        texture { PaintRed }
    }
    translate C4 + z * FrontZ
}

#declare CrankPin = cylinder {
    <PinA.x, PinA.y, FrontZ - 0.58>, <PinA.x, PinA.y, RodZ - 0.07>, 0.045
    texture { Steel }
}

// Connecting rod: two bosses joined by a tapered web.
#declare RodDir = degrees(atan2(PinB.y - PinA.y, PinB.x - PinA.x));
#declare ConRod = difference {
    union {
        cylinder { <0, 0, -0.04>, <0, 0, 0.04>, 0.11 }
        cylinder { <RodLen, 0, -0.035>, <RodLen, 0, 0.035>, 0.07 }
        prism {
            linear_spline -0.03, 0.03, 5,
            <0, -0.075>, <RodLen, -0.045>, <RodLen, 0.045>, <0, 0.075>, <0, -0.075>
            rotate -90 * x
        }
    }
    cylinder { <0, 0, -0.1>, <0, 0, 0.1>, 0.046 }
    cylinder { <RodLen, 0, -0.1>, <RodLen, 0, 0.1>, 0.026 }
    rotate z * RodDir
    translate PinA + z * RodZ
    texture { Steel }
}

// Cylinder along x, open toward the crank, with a cut-away window on the
// camera side, cooling fins and a head at the far end.
#declare Cylinder = union {
    difference {
        cylinder { <CylX0, 0, 0>, <CylX1, 0, 0>, Bore + 0.05 }
        cylinder { <CylX0 - 0.01, 0, 0>, <CylX1 - 0.06, 0, 0>, Bore }
        box { <CylX0 + 0.05, -0.12, -1>, <CylX0 + 0.30, 0.12, -0.05> }
    }
    #for (K, 0, 5)
        cylinder { <CylX0 + 0.34 + K * 0.04, 0, 0>, <CylX0 + 0.36 + K * 0.04, 0, 0>, Bore + 0.11 }
    #end
    cylinder { <CylX1, 0, 0>, <CylX1 + 0.05, 0, 0>, Bore + 0.08 }
    // mounting saddle down to the plate
    box { <CylX0 + 0.10, -0.10, 0>, <CylX1 - 0.06, 0.10, PlateZ0 + 0.01> }
    box { <CylX0 + 0.06, -0.17, PlateZ0 - 0.05>, <CylX1 - 0.02, 0.17, PlateZ0 + 0.01> }
    translate <0, CylY, RodZ>
    texture { Alloy }
}

#declare Piston = union {
    difference {
        cylinder { <PinB.x - 0.14, 0, 0>, <PinB.x + 0.16, 0, 0>, Bore - 0.004 }
        cylinder { <PinB.x - 0.20, 0, 0>, <PinB.x + 0.10, 0, 0>, Bore - 0.03 }
    }
    #for (K, 0, 1)
        torus { Bore - 0.004, 0.006 rotate z * 90 translate x * (PinB.x + 0.10 + K * 0.03) }
    #end
    cylinder { <PinB.x, 0, -0.12>, <PinB.x, 0, 0.12>, 0.025 }
    translate <0, CylY, RodZ>
    texture { Steel }
}

// Small riveted brass plate in the free corner.
#declare NamePlate = union {
    object { RoundedPlate(1.05, -1.02, 2.05, -0.62, PlateZ0 - 0.025, PlateZ0 + 0.01, 0.05) texture { Brass } }
    object { RoundedPlate(1.13, -0.94, 1.97, -0.70, PlateZ0 - 0.035, PlateZ0 - 0.02, 0.03) texture { DarkSteel } }
    #for (K, 0, 3)
        sphere { <0, 0, 0>, 0.022 scale <1, 1, 0.6> translate <1.09 + mod(K, 2) * 0.92, -0.98 + div(K, 2) * 0.32, PlateZ0 - 0.025> texture { Steel } }
    #end
    #for (K, 0, 4)
        box { <1.20 + K * 0.15, -0.86, PlateZ0 - 0.045>, <1.30 + K * 0.15, -0.78, PlateZ0 - 0.03> texture { Brass } }
    #end
}

#declare Model = union {
    object { BackPlate }
    object { Bolts }
    object { Ribs }
    object { Flywheel }
    Shaft(C1, -0.24, 0.07)
    Shaft(C2, FrontZ - 0.16, 0.06)
    Shaft(C4, FrontZ - 0.27, 0.06)
    object { Gear1 }
    object { Gear2 }
    object { Gear3 }
    object { Gear4 }
    object { CrankPin }
    object { ConRod }
    object { Cylinder }
    object { Piston }
    object { NamePlate }
}

// Rest pose: turned a little to the left and tipped back, so the rest view
// shows the gear faces with some depth.
object {
    Model
    scale 1.15
    rotate y * -24
    translate x * -0.07
    rotate x * 18
    rotate x * -Turn
}
