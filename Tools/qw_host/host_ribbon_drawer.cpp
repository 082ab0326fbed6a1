/*
 * Creates ribbon drawers by pairing the shared capture drawer with the CPU ribbon jobs.
 */
#include "host_ribbon_drawer.h"
#include "host_capture_drawer.h"

#include "rh_batch_jobs_ribbon.h"

#include "kr_mem.h"

namespace QwHost
{
	namespace
	{
		typedef THostCaptureDrawer<CRendererBatchJobs_Ribbon_CPUBB>	CHostRibbonDrawer;
	}

	PRendererBatchDrawer	NewHostRibbonDrawer(CTriangleCapture **capture)
	{
		// Passes the pointer's address, since RenderFrame sets it per frame and nulls it
		// afterwards.
		return PRendererBatchDrawer(Mem::New<CHostRibbonDrawer>(capture));
	}
}
