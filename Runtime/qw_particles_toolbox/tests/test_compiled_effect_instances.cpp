// Instances of a compiled effect that spawns over time, played through the
// effect model and a medium collection as a host plays a source: loaded from
// its file, compiled for the CPU VM by the effect compiler, installed,
// instantiated, started and updated by 1/60 s.
//
// The host's sample lift.qwfx spawns one particle every 0.1 s for 1 s, each
// living 0.3 s, at its emitter's position plus its float3 attribute "Lift"
// (default (0, 2, 0)), which its spawn script reads.
#include "pt_effect_compiler.h"
#include "pt_particles_toolbox.h"
#include "ps_particles.h"
#include "ps_test_scope.h"
#include "ps_attribute_list.h"
#include "ps_attributes.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_effect_loading.h"
#include "ps_mediums.h"
#include "ps_storage.h"

#include "cp_compiler.h"
#include "cp_value_types.h"
#include "eu_engine_utils.h"
#include "ge_revududuzu.h"
#include "hbo_context.h"
#include "hbo_module.h"
#include "im_imaging.h"
#include "kr_boot.h"
#include "kr_file.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

using namespace Flarewisp;

namespace
{
	constexpr float	kDt = 1.0f / 60.0f;

	struct SPoint
	{
		float	x = 0, y = 0, z = 0;
		auto	operator<=>(const SPoint &) const = default;
	};

	std::ostream	&operator<<(std::ostream &os, const SPoint &p) { return os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }

	// To a thousandth, so that positions compare.
	SPoint	Rounded(const float *v) { return { std::round(v[0] * 1000.0f) / 1000.0f, std::round(v[1] * 1000.0f) / 1000.0f, std::round(v[2] * 1000.0f) / 1000.0f }; }

	const CQWBaseObject::Config		kBaseObject = {};
	const CQWEngineUtilsBase::Config	kEngineUtils = {};
	const CQWCompilerBase::Config	kCompiler = {};
	const CQWImagingBase::Config	kImaging = {};
	const CQWRevududuzuBase::Config	kRevududuzu = {};
	const CQWParticlesBase::Config	kParticles = {};

	// The libraries a host boots, up to the particles toolbox (the kernel's
	// library table, stopped last first), and the CPU VM plug-in, which starts
	// after them and stops before them.
	class CLibraries
	{
	public:
		CLibraries()
		{
			if (StartLibraries(m_Table, QW_ARRAY_COUNT(m_Table), stderr))
				m_Plugin = std::make_unique<QwParticlesTest::CCPUVMPlugin>();
			m_Ok = m_Plugin != nullptr && m_Plugin->m_Ok;
		}
		~CLibraries()
		{
			m_Plugin.reset();
			StopLibraries(m_Table, QW_ARRAY_COUNT(m_Table), stderr);
		}
		bool	m_Ok = false;

	private:
		SLibrary	m_Table[7] =
		{
			{ "QW-BaseObject", &LibraryStartup<CQWBaseObject::Config, &BaseObject::Startup>, &BaseObject::Shutdown, &kBaseObject },
			{ "QW-EngineUtils", &LibraryStartup<CQWEngineUtilsBase::Config, &EngineUtils::Startup>, &EngineUtils::Shutdown, &kEngineUtils },
			{ "QW-Compiler", &LibraryStartup<CQWCompilerBase::Config, &CQWCompiler::Startup>, &CQWCompiler::Shutdown, &kCompiler },
			{ "QW-Imaging", &LibraryStartup<CQWImagingBase::Config, &CQWImaging::Startup>, &CQWImaging::Shutdown, &kImaging },
			{ "QW-Revududuzu", &LibraryStartup<CQWRevududuzuBase::Config, &CQWRevududuzu::Startup>, &CQWRevududuzu::Shutdown, &kRevududuzu },
			{ "QW-Particles", &LibraryStartup<CQWParticlesBase::Config, &CQWParticles::Startup>, &CQWParticles::Shutdown, &kParticles },
			{ "QW-ParticlesToolbox", &LibraryStartup<&ParticlesToolbox::Startup>, &ParticlesToolbox::Shutdown, nullptr },
		};
		std::unique_ptr<QwParticlesTest::CCPUVMPlugin>	m_Plugin;
	};

	// The libraries, and the host's samples as a pack.
	class CompiledEffectInstances : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			// The samples' folder as a pack, as a host mounts an effect's
			// folder: the effect and the material its renderer names.
			m_Pack = File::DefaultFileSystem()->MountPack(CString(QW_HOST_SAMPLES_DIR), CString(), true);
			ASSERT_NE(m_Pack, nullptr);
		}

		void	TearDown() override
		{
			if (m_Collection != nullptr)
				m_Collection->UpdateFence(CEvent::Infinite);
			m_Instances.clear();
			m_Collection = nullptr;
			if (m_Effect != nullptr)
				m_Effect->Unload();
			m_Effect = nullptr;
			if (m_Pack != nullptr)
				File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
			m_Pack = nullptr;
		}

		// The source loaded and compiled as a host compiles a source. With
		// `listed`, the effect lists "Lift" (as a bake exports it) with the
		// default `listedDefault`.
		void	Load(bool listed, const SPoint &listedDefault = SPoint{ 0.0f, 2.0f, 0.0f })
		{
			SEffectLoadCtl	ctl = SEffectLoadCtl::Runtime();
			ctl.MakePermissive();
			m_Effect = CParticleEffect::Load(CString("lift.qwfx"), ctl, nullptr, CStringView());
			ASSERT_NE(m_Effect, nullptr);
			CEffectCompiler	compiler;
			ASSERT_TRUE(compiler.SetupBytecodeCache(CString("lift.qwfx"), File::DefaultFileSystem()));
			ASSERT_TRUE(compiler.AddBackendTarget(false, 1));
			compiler.BindCacheCallbacks();
			ASSERT_TRUE(compiler.CompileEffect(m_Effect.Get()));
			if (listed)
			{
				CBaseObjectFile	*file = m_Effect->File();
				ASSERT_NE(file, nullptr);
				PParticleAttributeDeclaration	lift = HBO::CContext::NewObject<CParticleAttributeDeclaration>(file);
				PParticleAttributeList			list = HBO::CContext::NewObject<CParticleAttributeList>(file);
				ASSERT_TRUE(lift != nullptr && list != nullptr);
				Set(lift.Get(), "ExportedName", CString("Lift"));
				Set(lift.Get(), "ExportedType", s32(BaseType_Float3));
				Set(lift.Get(), "DefaultValueF4", CFloat4(listedDefault.x, listedDefault.y, listedDefault.z, 0.0f));
				HBO::TFieldArray<HBO::TClassLink<CParticleAttributeDeclarationAbstract>>	links;
				links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(lift.Get()));
				Set(list.Get(), "AttributeAndSamplerList", links);
				Set(m_Effect.Get(), "AttributeFlatList", PBaseObject(list.Get()));
				ASSERT_EQ(m_Effect->FindAttributeId("Lift"), 0u);
			}
			m_Collection = Mem::New<CParticleMediumCollection>();
			ASSERT_NE(m_Collection, nullptr);
			ASSERT_TRUE(m_Effect->InstallInMediumCollection(m_Collection.Get(), false));
		}

		template<typename T>
		static void	Set(CBaseObject *o, const char *field, const T &value)
		{
			const u32	index = o->FindFieldIndex(CStringView(field));
			ASSERT_NE(index, kInvalidIndex) << field;
			ASSERT_TRUE(o->SetField(index, &value)) << field;
		}

		CParticleEffectInstance	*Instantiate(const SPoint &at)
		{
			PParticleEffectInstance	instance = m_Effect->Instantiate(m_Collection.Get());
			EXPECT_NE(instance, nullptr);
			m_Instances.push_back(instance);
			m_Starts.push_back(at);
			return instance.Get();
		}

		bool	Start(CParticleEffectInstance *instance, const SPoint &at)
		{
			SEffectStartArgs	args;
			args.m_Position = CFloat3(at.x, at.y, at.z);
			return instance->Start(args);
		}

		void	Frames(u32 count)
		{
			for (u32 i = 0; i < count; ++i)
			{
				m_Collection->UpdateDt(kDt);
				m_Collection->UpdateFence(CEvent::Infinite);
			}
		}

		// The medium of the effect's particles (beside it, the timeline's).
		CParticleMedium	*Medium() const
		{
			const SEffectRegistryEntry	*entry = m_Collection->FindEffectRegistryEntry(m_Effect.Get());
			CParticleMedium				*found = nullptr;
			for (u32 m = 0; entry != nullptr && m < entry->m_MediumCount; ++m)
			{
				CParticleMedium	*medium = entry->Medium(m);
				if (medium != nullptr && medium->Descriptor() != nullptr && medium->Descriptor()->RendererCount() != 0)
				{
					EXPECT_EQ(found, nullptr);
					found = medium;
				}
			}
			return found;
		}

		// The stream the renderer draws at: the script's position, named by
		// the renderer's pin.
		static u32	PositionStream(const CParticlePage &page)
		{
			for (u32 i = 0; i < page.StreamCount(); ++i)
			{
				const std::string	name = page.StreamName(i).ToStringData() != nullptr ? page.StreamName(i).ToStringData() : "";
				if (name.ends_with("General.Position"))
					return i;
			}
			return kInvalidIndex;
		}

		// Every live particle's position.
		std::multiset<SPoint>	Positions() const
		{
			std::multiset<SPoint>	out;
			CParticleMedium			*medium = Medium();
			CParticleStorage		*storage = medium != nullptr ? medium->Storage() : nullptr;
			EXPECT_NE(storage, nullptr);
			if (storage == nullptr)
				return out;
			CParticleStream_MainMemory	*stream = static_cast<CParticleStream_MainMemory*>(storage->MainStream());
			stream->LockPages();
			for (u32 p = 0; p < stream->PageCount(); ++p)
			{
				const CParticlePage	*page = stream->Page(p);
				const u32			s = PositionStream(*page);
				if (s == kInvalidIndex || page->StreamData(s) == nullptr)
					continue;
				const SParticleStreamField	field = page->StreamField(s);
				for (u32 i = 0; i < page->Count(); ++i)
					out.insert(Rounded(reinterpret_cast<const float*>(page->StreamData(s) + u64(i) * field.m_Stride)));
			}
			stream->UnlockPages();
			return out;
		}

		std::set<SPoint>	Distinct() const
		{
			const std::multiset<SPoint>	all = Positions();
			return std::set<SPoint>(all.begin(), all.end());
		}

		u32		ParticleCount() const
		{
			CParticleMedium	*medium = Medium();
			return medium != nullptr && medium->Storage() != nullptr ? medium->Storage()->ParticleCount() : 0;
		}

		CLibraries								m_Libraries;
		PFilePack								m_Pack;
		PParticleEffect							m_Effect;
		TRefPtr<CParticleMediumCollection>		m_Collection;
		std::vector<PParticleEffectInstance>	m_Instances;
		std::vector<SPoint>						m_Starts;
	};
}

// Each instance's particles stand at its emitter plus the value of "Lift" that
// instance holds: the declared default when nothing is set, whether the effect
// lists the attribute (as a bake exports it) or not (a source compiled as it
// is, which can set nothing); a value set on one instance, before its start or
// while it runs, moves its particles and no other's.
TEST_F(CompiledEffectInstances, ParticlesReadTheAttributeTheirInstanceHolds)
{
	const SPoint	at[2] = { { 0, 0, 0 }, { 10, 20, 30 } };
	const struct
	{
		const char	*m_Name;
		bool		m_Listed;
		SPoint		m_ListedDefault;
		bool		m_SetBeforeStart;		// on the second instance: (0, 5, 0)
		SPoint		m_Expected[2];
	}	cases[] =
	{
		{ "source without its list: the declared default", false, {}, false, { { 0, 2, 0 }, { 10, 22, 30 } } },
		{ "listed: the list's default", true, { 0, 3, 0 }, false, { { 0, 3, 0 }, { 10, 23, 30 } } },
		{ "listed: set on one instance before its start", true, { 0, 2, 0 }, true, { { 0, 2, 0 }, { 10, 25, 30 } } },
	};
	const float	five[4] = { 0.0f, 5.0f, 0.0f, 0.0f };
	const float	seven[4] = { 0.0f, 7.0f, 0.0f, 0.0f };
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		TearDown();
		SetUp();
		Load(c.m_Listed, c.m_ListedDefault);
		CParticleEffectInstance	*instances[2] = { Instantiate(at[0]), Instantiate(at[1]) };
		ASSERT_TRUE(instances[0] != nullptr && instances[1] != nullptr);
		const u32	lift = instances[1]->FindAttributeId(CString("Lift"));
		EXPECT_EQ(lift != kInvalidIndex, c.m_Listed);
		if (c.m_SetBeforeStart)
		{
			ASSERT_TRUE(instances[1]->SetRawAttribute(lift, BaseType_Float3, five, false));
		}
		for (u32 i = 0; i < 2; ++i)
			ASSERT_TRUE(Start(instances[i], at[i]));
		Frames(15);
		EXPECT_EQ(ParticleCount(), 6u);
		EXPECT_EQ(Distinct(), (std::set<SPoint>{ c.m_Expected[0], c.m_Expected[1] }));

		// Set while it runs: its next particles move, those it spawned stay.
		if (!c.m_Listed)
		{
			EXPECT_FALSE(instances[1]->SetRawAttribute(lift, BaseType_Float3, seven, false));
			continue;
		}
		ASSERT_TRUE(instances[1]->SetRawAttribute(lift, BaseType_Float3, seven, false));
		Frames(6);
		const std::multiset<SPoint>	mixed = Positions();
		EXPECT_EQ(mixed.count(SPoint{ 10, 27, 30 }), 1u);
		EXPECT_EQ(mixed.count(c.m_Expected[1]), 2u);
		Frames(18);
		EXPECT_EQ(Distinct(), (std::set<SPoint>{ c.m_Expected[0], SPoint{ 10, 27, 30 } }));
	}
}

// One instance of two ends in each of the three ways, while both spawn; the
// other plays on. A stop ends the spawning and lets the particles die; a
// deferred kill removes them at the next update; an immediate kill at once.
// The instance leaves the collection once its particles are gone, not
// before.
TEST_F(CompiledEffectInstances, AnInstanceThatStopsOrIsKilledLeavesOnceItsParticlesAreGone)
{
	const SPoint	at[2] = { { 0, 0, 0 }, { 10, 20, 30 } };
	const SPoint	drawn[2] = { { 0, 2, 0 }, { 10, 22, 30 } };
	const struct
	{
		const char	*m_Name;
		void		(CParticleEffectInstance::*m_End)();
		bool		m_ParticlesRightAfter;		// before any update
		u32			m_UpdatesToDie;				// at most; its particles live 0.3 s
	}	ends[] =
	{
		{ "Stop", &CParticleEffectInstance::Stop, true, 19 },
		{ "KillDeferred", &CParticleEffectInstance::KillDeferred, true, 1 },
		{ "KillImmediate", &CParticleEffectInstance::KillImmediate, false, 0 },
	};
	for (const auto &e : ends)
	{
		SCOPED_TRACE(e.m_Name);
		TearDown();
		SetUp();
		Load(false);
		CParticleEffectInstance	*instances[2] = { Instantiate(at[0]), Instantiate(at[1]) };
		ASSERT_TRUE(instances[0] != nullptr && instances[1] != nullptr);
		for (u32 i = 0; i < 2; ++i)
			ASSERT_TRUE(Start(instances[i], at[i]));
		// 0.25 s: three particles each (spawned at 0, 0.1 and 0.2 s).
		Frames(15);
		ASSERT_EQ(Positions().count(drawn[0]), 3u);
		ASSERT_EQ(m_Collection->EffectCount(), 2u);
		const CEffectID	id = instances[0]->ID();
		ASSERT_EQ(m_Collection->EffectInstance(id), instances[0]);

		(instances[0]->*e.m_End)();
		size_t	left = Positions().count(drawn[0]);
		EXPECT_EQ(left != 0, e.m_ParticlesRightAfter);
		for (u32 update = 1; update <= 30; ++update)
		{
			SCOPED_TRACE(update);
			Frames(1);
			const std::multiset<SPoint>	positions = Positions();
			const size_t				now = positions.count(drawn[0]);
			// Nothing more spawns; what is left dies in time.
			EXPECT_LE(now, left);
			left = now;
			if (update >= e.m_UpdatesToDie)
			{
				EXPECT_EQ(now, 0u);
			}
			// Registered while it has particles, gone from the table after.
			EXPECT_EQ(instances[0]->IsRegistered(), now != 0);
			EXPECT_EQ(m_Collection->EffectCount(), now != 0 ? 2u : 1u);
			if (now == 0)
			{
				EXPECT_NE(m_Collection->EffectInstance(id), instances[0]);
			}
			// The other plays on.
			EXPECT_TRUE(instances[1]->IsRegistered());
			EXPECT_GE(positions.count(drawn[1]), 2u);
		}
	}
}
