#extension GL_EXT_texture_array : require
// The captured picture of the quad's layer; the alpha test cuts its
// silhouette.
uniform sampler2DArray t;

varying vec3 uvLayer;

void main()
{
    gl_FragColor = texture2DArray(t, uvLayer);
}
