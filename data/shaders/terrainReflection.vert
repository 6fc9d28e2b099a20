// Landscape seen in the sea: world position, texture coordinates and normal.
uniform mat4 W;
uniform vec3 SP;
varying vec3 wp;
varying vec2 uv;
varying vec3 nw;
varying vec3 L;

void main()
{
    wp = (W * gl_Vertex).xyz;
    uv = gl_MultiTexCoord0.xy;
    nw = (W * vec4(gl_Normal, 0.0)).xyz;
    // The sun is far: its direction hardly turns across a cell.
    L = normalize(SP - wp.xyz);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
