// The host's render side of a particle scene: a frame collector, renderer
// caches and billboard and ribbon batch drawers whose buffers are plain
// memory, so that every frame's triangles end up as a triangle capture
// (host_capture.h).
//
// Billboard and ribbon renderers are drawn (host_ribbon_drawer.h). One view
// per frame, the camera's, with sorting on and no depth slices. A renderer
// sorts its particles back to front when its "Transparent.SortMode" property
// is not 0. Each drawer maps 32-bit indices, float3 positions and, when the renderer has an additional input
// "Diffuse.Color" of type float4, one colour per vertex.
#pragma once

#include "host_camera.h"
#include "host_capture.h"

#include "kr_containers_array.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class CParticleMediumCollection;
	class CRendererBatchDrawer;
}

namespace QwHost
{
	class CHostFrameCollector;

	class CHostRenderer : public CNonCopyable
	{
	public:
		CHostRenderer();
		~CHostRenderer();

		// The collector (frame sort mode `sortMode`, a CFrameCollector::ESortMode)
		// on `collection`; false when it cannot be set up.
		bool	Setup(CParticleMediumCollection *collection, u32 sortMode = 1);
		// Uninstalls and releases the frames; called by the destructor too.
		void	Teardown();

		// Collects the scene as it is (no update running) and builds its draw
		// calls for `camera` into `capture` (cleared first). False when a step
		// of the pipeline or a renderer's drawer fails (their buffers, scratch
		// or tasks out of memory among others), or the capture had no memory
		// for a batch or a draw call (CTriangleCapture::OutOfMemory); a frame
		// with nothing to draw is a success.
		bool	RenderFrame(const SCamera &camera, CTriangleCapture &capture);

	private:
		TRefPtr<CHostFrameCollector>	m_Collector;
		CParticleMediumCollection		*m_Collection = nullptr;
		TArray<TRefPtr<CRendererBatchDrawer>>	m_Drawers;		// the frame's, while it is drawn
	};
}
