// Plane approximations of one level in one draw: each quad's picture is the
// layer of the texture array named by the third texture coordinate.
varying vec3 uvLayer;

void main()
{
    uvLayer = gl_MultiTexCoord0.xyz;
    gl_Position = ftransform();
}
