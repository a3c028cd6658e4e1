#pragma once
// The recording table of the bands (GLBands.h): the OpenGL entry points the recording thread draws
// through while it records.
#include "platform/GLEntryPoints.h"

class TGLBands;

// The bands the calling thread records into (TGLBands::TRecording), whatever they do now.
extern thread_local TGLBands* threadRecordingBands;

// The table (made, and checked, on first use).
const TGLEntryPoints& RecordingTable();
