// Landscape: world position, texture coordinates and tangent frame for the
// per-pixel lighting, the direction to the sun and the cloud cover over the
// point. The grid is drawn with modelview = view * world.
uniform mat4 W;
uniform vec3 SP;
uniform vec3 sk;
uniform float I;
uniform float ph;
uniform sampler3D N;
varying vec3 wp;
varying vec2 uv;
varying vec3 nw;
varying vec3 tw;
varying vec3 bw;
varying vec3 L;
varying float cloud;

// Cloud cover over a ground point (same field as the cloud slices). The
// shade it casts is soft and wide, so the grid's vertices sample it.
float cloudDensity(vec2 p, float t)
{
    p += vec2(40.0, 15.0) * t;
    vec3 q = vec3(p * I / 1500.0, t * 0.01);
    float d = texture3D(N, q).r * 0.55;
    d += texture3D(N, q * vec3(2.7, 2.7, 1.0) + 0.37).g * 0.3;
    d += texture3D(N, q * vec3(7.3, 7.3, 1.0) + 0.71).b * 0.15;
    return d;
}

void main()
{
    wp = (W * gl_Vertex).xyz;
    uv = gl_MultiTexCoord0.xy;
    nw = (W * vec4(gl_Normal, 0.0)).xyz;
    tw = (W * vec4(gl_MultiTexCoord1.xyz, 0.0)).xyz;
    bw = (W * vec4(gl_MultiTexCoord2.xyz, 0.0)).xyz;
    // The sun is far: its direction hardly turns across a cell.
    L = normalize(SP - wp);
    vec2 cp = wp.xy + L.xy / max(L.z, 0.02) * (ph - wp.z);
    cloud = cloudDensity(cp, sk.z);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
