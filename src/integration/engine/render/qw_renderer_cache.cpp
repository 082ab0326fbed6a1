#include "qw_renderer_cache.h"

#include "core/qw_failed_condition.h"
#include "internal/qw_scene.h"
#include "qw_plugin.h"

#include "ps_renderer_data.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/engine/render/qw_renderer_cache";

		constexpr u16	kAlphaBlended = 1u << 0;
		constexpr u16	kCleared = 1u << 1;
		constexpr u16	kTexcoords = 1u << 2;
		constexpr u16	kFlipU = 1u << 3;
		constexpr u16	kFlipV = 1u << 4;
		constexpr u16	kRotateTexture = 1u << 5;
		constexpr u16	kTexcoords2 = 1u << 6;
		constexpr u16	kCorrectDeformation = 1u << 8;
		constexpr u16	kNormalsTangents = (1u << 9) | (1u << 10);
	}

	QWRendererCache::~QWRendererCache()
	{
		m_AtlasBuffer.destroy();
	}

	void	QWRendererCache::BuildBillboardingFlags(const CRendererDataBase *renderer)
	{
		if (!report_failed_condition("UpdateThread_BuildBillboardingFlags", kSource, __LINE__, renderer != nullptr, "Condition \"p_renderer != null\" is false."))
			return;
		QWScene	*scene = QWPlugin::get_scene();
		const QWRendererMaterial	*material = scene != nullptr ? scene->GetOrCreateMaterial(renderer) : nullptr;
		const QWRendererMaterial	empty;
		const QWRendererMaterial	&m = material != nullptr ? *material : empty;

		u16	flags = m_Flags;
		flags &= u16(~(kTexcoords | kFlipU | kFlipV | kRotateTexture | kCorrectDeformation));
		flags |= kTexcoords;
		flags = m.has_atlas_blending() ? u16(flags | kTexcoords2) : u16(flags & ~kTexcoords2);
		flags = m.is_alpha_blended() ? u16(flags | kAlphaBlended) : u16(flags & ~kAlphaBlended);
		flags &= u16(~kCleared);
		flags = m.is_lit() ? u16(flags | kNormalsTangents) : u16(flags & ~kNormalsTangents);

		const SRendererDeclaration	&d = renderer->Declaration();
		auto	B = [&d](const char *name) { return d.GetPropertyValueB(CStringId(name), false); };
		switch (renderer->RendererClass())
		{
		case Renderer_Billboard:
			if (B("FlipUVs"))
				flags = u16((flags & ~kFlipU) | kFlipV);
			[[fallthrough]];
		case Renderer_Triangle:
			flags |= B("BasicTransformUVs.FlipU") ? kFlipU : 0;
			flags |= B("BasicTransformUVs.FlipV") ? kFlipV : 0;
			flags |= B("BasicTransformUVs.RotateUV") ? kRotateTexture : 0;
			break;
		case Renderer_Ribbon:
			flags |= B("TextureUVs.FlipU") || B("BasicTransformUVs.FlipU") ? kFlipU : 0;
			flags |= B("TextureUVs.FlipV") || B("BasicTransformUVs.FlipV") ? kFlipV : 0;
			flags |= B("TextureUVs.RotateTexture") || B("BasicTransformUVs.RotateUV") ? kRotateTexture : 0;
			flags |= B("CorrectDeformation") ? kCorrectDeformation : 0;
			break;
		case Renderer_Mesh:
			_TakeMeshes(m);
			break;
		default:
			break;
		}
		m_Flags = flags;
	}

	void	QWRendererCache::_TakeMeshes(const QWRendererMaterial &m)
	{
		// The buckets each particle falls into, one per mesh of the file it
		// may name, and the boxes the runtime culls mesh particles by (each
		// scaled, turned and moved to its particle): the box of the mesh a
		// particle names, or of the whole file. Without boxes it would cull
		// each particle by its centre alone.
		const u32	levels = m.mesh_level_count();
		const u32	perLevel = m.meshes_per_level();
		if (levels == 0 || !m_SubMeshCounts.Resize(levels))
			return;
		for (u32 l = 0; l < levels; ++l)
			m_SubMeshCounts[l] = perLevel;
		m_MeshBounds = m.mesh_bounds;
		if (m_SubMeshBounds.Resize(m.sub_mesh_bounds.size()))
		{
			for (u32 i = 0; i < m.sub_mesh_bounds.size(); ++i)
				m_SubMeshBounds[i] = m.sub_mesh_bounds[i];
		}
	}

	bool	QWRendererCache::UpdateAtlas(const CRendererDataBase &renderer, CResourceManager *resourceManager)
	{
		if (!CRendererCacheBase::UpdateAtlas(renderer, resourceManager))
			return false;
		if (m_AtlasDefinition == nullptr)
			return false;
		const TArray<CFloat4>	&rects = m_AtlasDefinition->m_Rects;
		const u32	count = rects.Count();
		const u64	bytes = 16ull * count + 4;
		CCriticalSectionScope	lock(m_AtlasLock);
		if (bytes > 0xFFFFFFFFull || !m_AtlasBytes.Resize(u32(bytes)))
			return true;
		memcpy(m_AtlasBytes.Data(), &count, 4);
		if (count != 0)
			memcpy(m_AtlasBytes.Data() + 4, rects.Data(), 16ull * count);
		m_AtlasPending.store(true, std::memory_order_release);
		return true;
	}

	const QWBuffer	&QWRendererCache::AtlasBuffer() const
	{
		// Every draw asks: the lock is taken only while bytes wait.
		if (!m_AtlasPending.load(std::memory_order_acquire))
			return m_AtlasBuffer;
		CCriticalSectionScope	lock(m_AtlasLock);
		if (!m_AtlasPending.load(std::memory_order_relaxed))
			return m_AtlasBuffer;
		if (!m_AtlasBuffer.is_initialised())
			m_AtlasBuffer.init();
		// A buffer the device did not make, map or update keeps the bytes for
		// the next draw: they are uploaded once only, so a refused upload
		// dropped would leave the shaders reading zeroed rectangles for good.
		u8	*memory = m_AtlasBuffer.resize(m_AtlasBytes.Count()) ? m_AtlasBuffer.map() : nullptr;
		if (memory == nullptr)
			return m_AtlasBuffer;
		memcpy(memory, m_AtlasBytes.Data(), m_AtlasBytes.Count());
		if (m_AtlasBuffer.unmap())
			m_AtlasPending.store(false, std::memory_order_relaxed);
		return m_AtlasBuffer;
	}
}
