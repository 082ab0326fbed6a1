// The host's ribbon batch drawer: the CPU ribbon path filling one capture
// batch per frame (host_capture.h), as the billboard drawer does: 32-bit
// indices, float3 positions and, when the renderer has an additional input
// "Diffuse.Color" of type float4, one colour per vertex.
#pragma once

#include "host_capture.h"

#include "rh_batch_drawer.h"

namespace QwHost
{
	// A new ribbon drawer writing into *capture (the frame being rendered).
	PRendererBatchDrawer	NewHostRibbonDrawer(CTriangleCapture **capture);
}
