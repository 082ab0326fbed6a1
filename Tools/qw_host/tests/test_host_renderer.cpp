// The host's render side over a scene made by hand: billboards collected,
// drawn through the host's batch drawer into the capture and rasterised, with
// the colour of their additional input and the renderer's sort property.
#include "host_renderer.h"
#include "host_raster.h"

#include "rh_render_helpers.h"
#include "hbo_module.h"
#include "ps_particles.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "ps_renderer_data.h"
#include "ps_storage.h"
#include "cp_value_types.h"

#include <gtest/gtest.h>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;

	// Brings the libraries up for one test, base first, since && stops at the first startup that
	// fails. The destructor shuts them down in reverse order. A test declares this before its
	// scenes, so that a scene's objects are released while the libraries still run.
	class CLibraries
	{
	public:
		CLibraries() { m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config()) && CQWRenderHelpers::Startup(CQWRenderHelpersBase::Config()); }
		~CLibraries() { CQWRenderHelpers::Shutdown(); CQWParticles::Shutdown(); BaseObject::Shutdown(); }
		bool	m_Ok = false;
	};

	struct SParticle { CFloat3 m_Position; float m_Size; CFloat4 m_Color; };

	// One layer of screen-aligned billboards, one particle each, in the given order.
	class CScene
	{
	public:
		// Builds by hand the descriptor, medium and pages that a compiled effect would bring. The
		// order of the fields pushed below gives the stream indices: 0 EffectID, 1 pos, 2 size, 3
		// color. The renderer inputs and the page writes both use these numbers, so a field added
		// in between shifts them all.
		CScene(std::initializer_list<SParticle> particles, s32 sortMode, bool withColor)
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 0, 1 });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 1, 2 });
			if (withColor)
			{
				SRendererAdditionalInput	color;
				color.Set(CStringId("Diffuse.Color"), BaseType_Float4);
				m_Declaration.m_AdditionalInputs.PushBack(color);
				// The colour field is in the pages either way. Without this input no renderer
				// input names it, which is what the white case tests.
				m_Declaration.m_Inputs.PushBack(SRendererInput{ SRendererDeclaration::kFirstAdditionalInput, 3 });
			}
			SRendererProperty	sort;
			sort.m_Name = CStringId("Transparent.SortMode");
			sort.m_Type = PropertyType_Int;
			const s32	raw[4] = { sortMode, 0, 0, 0 };
			sort.SetValueRaw(raw);
			m_Declaration.m_Properties.PushBack(sort);
			m_Descriptor = Mem::New<CParticleDescriptor>();
			m_Descriptor->m_State = CParticleDescriptor::State_Built;
			m_Descriptor->m_Usable = true;
			m_Descriptor->m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("EffectID"), BaseType_Int, 4, 0));
			m_Descriptor->m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("pos"), BaseType_Float3, 12, 0));
			m_Descriptor->m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("size"), BaseType_Float, 4, 0));
			m_Descriptor->m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("color"), BaseType_Float4, 16, 0));
			m_Ok = m_Descriptor->BuildStreamDef();
			// The inputs and the sort property have to be in the declaration by now, as the
			// renderer data is created from it.
			m_Descriptor->m_RendererDatas.PushBack(CRendererDataBase::Create(0, m_Declaration));
			m_Ok = m_Ok && m_Renderer.Setup(m_Collection.Get(), 1);
			CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(m_Descriptor.Get());
			m_Instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
			const u32	n = u32(particles.size());
			// The null check stands before the append in the chain, so a medium that was not made
			// leaves m_Ok false and the pages untouched.
			m_Ok = m_Ok && medium != nullptr && medium->AppendParticles(m_Collection->RegisterEffectInstance(m_Instance.Get(), false, 0.0f, 0.0f), n);
			if (!m_Ok)
				return;
			CParticleStream_MainMemory	&main = *static_cast<CParticleStorage_MainMemory*>(medium->Storage())->MainStream();
			main.LockPages();
			// p runs on from page to page and is not reset, so the particles lie in the pages in
			// the order given, on which the unsorted case depends.
			const SParticle	*p = particles.begin();
			for (u32 pg = 0; pg < main.PageCount(); ++pg)
			{
				CParticlePage	*page = main.Page(pg);
				for (u32 i = 0; i < page->Count(); ++i, ++p)
				{
					reinterpret_cast<CFloat3*>(page->StreamData(1))[i] = p->m_Position;
					reinterpret_cast<float*>(page->StreamData(2))[i] = p->m_Size;
					reinterpret_cast<CFloat4*>(page->StreamData(3))[i] = p->m_Color;
				}
			}
			main.UnlockPages();
		}
		// The renderer lets go first, while the collection it was set up with is still alive; the
		// instance and the collection follow, and the descriptor's renderer data goes last.
		~CScene()
		{
			m_Renderer.Teardown();
			m_Instance = nullptr;
			m_Collection = nullptr;
			m_Descriptor->m_RendererDatas.Clean();
		}

		// Frame pixels as 8-bit RGBA.
		bool	Render(TArray<u8> &pixels, CTriangleCapture &capture)
		{
			SCamera	camera;
			CRasterTarget	target;
			// Each step needs the one before, and the rasteriser takes the same view-projection as
			// the camera the billboards were built for.
			return BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 256, 256, camera) && target.Setup(256, 256) &&
				   m_Renderer.RenderFrame(camera, capture) && Rasterise(capture, camera.m_ViewProj, target) && target.StoreRGBA8(pixels);
		}

		bool								m_Ok = false;
		SRendererDeclaration				m_Declaration;
		TRefPtr<CParticleDescriptor>		m_Descriptor;
		PParticleEffectInstance				m_Instance;
		TRefPtr<CParticleMediumCollection>	m_Collection;
		CHostRenderer						m_Renderer;
	};

	u32		CountPixels(const TArray<u8> &pixels, u8 r, u8 g, u8 b)
	{
		u32	n = 0;
		// Counts exact matches with full alpha, so a blended or rounded-off pixel is left out.
		for (u32 i = 0; i + 3 < pixels.Count(); i += 4)
			n += pixels[i] == r && pixels[i + 1] == g && pixels[i + 2] == b && pixels[i + 3] == 255 ? 1u : 0u;
		return n;
	}

	// Rows are 256 pixels of four bytes, as Render sets up: pixel (128, 128) starts at byte (128 *
	// 256 + 128) * 4 = 131584.
	const u8	*Pixel(const TArray<u8> &pixels, u32 x, u32 y) { return pixels.Data() + (y * 256 + x) * 4; }

	// Two quads of side 2 x 0.5 / (10 tan 30) x 128 ~ 22.2 px, each exactly its
	// particle's colour; without a colour input every vertex is white.
	TEST(HostRenderer, BillboardsBecomeQuadsOfTheirColour)
	{
		CLibraries	libraries;
		ASSERT_TRUE(libraries.m_Ok);
		for (const bool withColor : { true, false })
		{
			SCOPED_TRACE(withColor);
			// The centres project to 1.5 / (10 tan 30) x 128 ~ 33 px either side of the middle, so
			// the two quads do not overlap and their pixels add up.
			CScene	scene({ { CFloat3(-1.5f, 0.0f, 0.0f), 0.5f, CFloat4(1.0f, 0.5f, 0.25f, 1.0f) }, { CFloat3(1.5f, 0.0f, 0.0f), 0.5f, CFloat4(1.0f, 0.5f, 0.25f, 1.0f) } }, 0, withColor);
			ASSERT_TRUE(scene.m_Ok);
			TArray<u8>			pixels;
			CTriangleCapture	capture;
			ASSERT_TRUE(scene.Render(pixels, capture));
			u32	triangles = 0;
			for (const SCaptureDrawCall &call : capture.DrawCalls())
				triangles += call.m_IndexCount / 3;
			EXPECT_EQ(triangles, 4u);
			// In 8 bits 0.5 becomes 128 and 0.25 becomes 64.
			const u32	covered = withColor ? CountPixels(pixels, 255, 128, 64) : CountPixels(pixels, 255, 255, 255);
			// A side of 22.2 px may cover 21 to 23 pixel centres, so the bounds are 882 and 1058
			// for both quads.
			EXPECT_GE(covered, 2u * 21u * 21u);
			EXPECT_LE(covered, 2u * 23u * 23u);
			// What the quads leave must be plain opaque black, so an edge pixel of any other
			// colour fails here.
			EXPECT_EQ(CountPixels(pixels, 0, 0, 0), 256u * 256u - covered);
		}
	}

	// Red half-transparent in front of opaque blue, red first in the pages:
	// sorted, blue is drawn first and red blends over it; unsorted, red is drawn
	// first and the depth test hides blue under it.
	TEST(HostRenderer, SortModeOrdersBackToFront)
	{
		CLibraries	libraries;
		ASSERT_TRUE(libraries.m_Ok);
		struct SCase { s32 m_SortMode; u8 m_Centre[3]; };
		// Half red over blue gives (128, 0, 128); half red over the black background gives (128,
		// 0, 0).
		const SCase	cases[] = { { 1, { 128, 0, 128 } }, { 0, { 128, 0, 0 } } };
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_SortMode);
			// Blue lies 11 from the camera with twice the size, so it reaches 1 / (11 tan 30) x
			// 128 ~ 20 px from the centre and red about 11 px. A pixel 16 px out is therefore blue
			// in both modes.
			CScene	scene({ { CFloat3(0.0f), 0.5f, CFloat4(1.0f, 0.0f, 0.0f, 0.5f) }, { CFloat3(0.0f, 0.0f, -1.0f), 1.0f, CFloat4(0.0f, 0.0f, 1.0f, 1.0f) } }, c.m_SortMode, true);
			ASSERT_TRUE(scene.m_Ok);
			TArray<u8>			pixels;
			CTriangleCapture	capture;
			ASSERT_TRUE(scene.Render(pixels, capture));
			const u8	*centre = Pixel(pixels, 128, 128);
			EXPECT_EQ(centre[0], c.m_Centre[0]);
			EXPECT_EQ(centre[1], c.m_Centre[1]);
			EXPECT_EQ(centre[2], c.m_Centre[2]);
			// The ring of the blue particle outside the red one.
			const u8	*ring = Pixel(pixels, 128 + 16, 128);
			EXPECT_EQ(ring[2], 255);
			EXPECT_EQ(ring[0], 0);
		}
	}
}
