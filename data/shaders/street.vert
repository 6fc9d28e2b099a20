// Town streets: flat ribbons in the town's own coordinates (W places them).
uniform mat4 W;
varying vec3 wp;
varying vec3 nw;
varying vec2 uv;

void main()
{
    wp = (W * gl_Vertex).xyz;
    nw = (W * vec4(gl_Normal, 0.0)).xyz;
    uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
