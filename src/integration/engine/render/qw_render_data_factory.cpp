// The frame collector's two factories: a batch drawer per renderer kind and
// a renderer cache per renderer, both kernel object allocations.
#include "qw_frame_collector.h"
#include "qw_renderer_cache.h"
#include "qw_batch_drawer_billboard_cpu.h"
#include "qw_batch_drawer_mesh_cpu.h"
#include "qw_batch_drawer_ribbon_cpu.h"

#include "core/qw_failed_condition.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/engine/render/qw_render_data_factory";

		template<typename T>
		PRendererBatchDrawer	_New()
		{
			return PRendererBatchDrawer(Mem::New<T>());
		}
	}

	PRendererBatchDrawer	QWFrameCollector::CreateBatchDrawer(u32 rendererKind, const TRefPtr<IRendererCacheBase> &, bool notMainMemory)
	{
		// Only particles in main memory are drawn: the drawers fill Godot's
		// arrays on the CPU.
		if (notMainMemory)
			return PRendererBatchDrawer();
		switch (rendererKind)
		{
		case RendererKind_Billboard:
			return _New<QWBatchDrawerBillboardCPU>();
		case RendererKind_Ribbon:
			return _New<QWBatchDrawerRibbonCPU>();
		case RendererKind_Mesh:
			return _New<QWBatchDrawerMeshCPU>();
		default:
			return PRendererBatchDrawer();
		}
	}

	TRefPtr<CRendererCacheBase>	QWFrameCollector::create_renderer_cache(CRendererDataBase *, const CParticleDescriptor *)
	{
		QWRendererCache	*cache = Mem::New<QWRendererCache>();
		if (!report_failed_condition("create_renderer_cache", kSource, __LINE__, cache != nullptr, "Condition \"renderer_cache != nullptr\" is false."))
			return TRefPtr<CRendererCacheBase>();
		return TRefPtr<CRendererCacheBase>(cache);
	}
}
