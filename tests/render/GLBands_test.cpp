#include "render/GLBands.h"

#include "platform/GLEntryPoints.h"
#include "render/GLPanel.h"

#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TDrawn {
    QImage Picture;
    int Bands = 0;
};

// Two draws in one panel. The first, in one context, makes a texture of red texels. The second
// draws its left half with the texture, makes it blue, draws its right half with it, and only then
// decides to go to the bands (or, with `changeAfter`, changes the texture after deciding).
TDrawn DrawWithATextureChanged(int bands, bool changeAfter)
{
    TGLPanel panel;
    panel.SetGLFlags(SetOf(GLf_DRAW_TO_BITMAP) | SetOf(GLf_SUPPORT_GDI) | SetOf(GLf_SUPPORT_OPENGL));
    panel.SetDrawingBands(bands);
    panel.GLObjectLoaded = true;
    panel.resize(256, 64);
    GLuint texture = 0;
    const auto texels = [](uint8_t r, uint8_t g, uint8_t b) { return std::vector<uint8_t>{r, g, b, r, g, b, r, g, b, r, g, b}; };
    const auto half = [](const TGLEntryPoints& gl, float x0, float x1) {
        gl.glBegin(GL_QUADS);
        gl.glTexCoord2f(0, 0);
        gl.glVertex2f(x0, -1);
        gl.glTexCoord2f(1, 0);
        gl.glVertex2f(x1, -1);
        gl.glTexCoord2f(1, 1);
        gl.glVertex2f(x1, 1);
        gl.glTexCoord2f(0, 1);
        gl.glVertex2f(x0, 1);
        gl.glEnd();
    };
    panel.OnGLDraw = [&](TGLPanel&) {
        const TGLEntryPoints& gl = GL();
        TGLBands* recording = RecordingGLBands();
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (texture == 0) {
            if (recording)
                recording->Decide(false);
            gl.glGenTextures(1, &texture);
            gl.glBindTexture(GL_TEXTURE_2D, texture);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels(220, 0, 0).data());
            return;
        }
        gl.glViewport(0, 0, 256, 64);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glEnable(GL_TEXTURE_2D);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        half(gl, -1, 0);
        if (recording && changeAfter)
            recording->Decide(true);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, texels(0, 0, 220).data());
        half(gl, 0, 1);
        if (recording)
            recording->Decide(true);
    };
    panel.Redraw();
    panel.Redraw();
    return {panel.Picture().convertToFormat(QImage::Format_RGB32), panel.Bands() ? panel.Bands()->DrewLast() : 0};
}

// The bands start from the textures as the draw found them, then replay what it did to them before
// they took over: the texel copy for them may be made late (a draw that stays in one context never
// makes it), but never of a texture the draw has changed already.
TEST(GLBandsTest, BandsStartFromTheTexturesAsTheDrawFoundThem)
{
    std::string error;
    ASSERT_TRUE(LoadOpenGLLibraries("SGI", &error)) << error;
    for (const bool changeAfter : {false, true}) {
        SCOPED_TRACE(changeAfter ? "changed once the bands draw" : "changed before the bands were chosen");
        const TDrawn one = DrawWithATextureChanged(1, changeAfter), banded = DrawWithATextureChanged(4, changeAfter);
        EXPECT_EQ(one.Bands, 0);
        EXPECT_EQ(banded.Bands, 4);
        ASSERT_EQ(one.Picture.size(), QSize(256, 64));
        ASSERT_EQ(banded.Picture.size(), one.Picture.size());
        EXPECT_EQ(one.Picture.pixel(64, 32), qRgb(220, 0, 0));
        EXPECT_EQ(one.Picture.pixel(192, 32), qRgb(0, 0, 220));
        int differing = 0;
        for (int y = 0; y < one.Picture.height(); ++y)
            for (int x = 0; x < one.Picture.width(); ++x)
                differing += banded.Picture.pixel(x, y) != one.Picture.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
    UnloadOpenGLLibraries();
}

} // namespace
