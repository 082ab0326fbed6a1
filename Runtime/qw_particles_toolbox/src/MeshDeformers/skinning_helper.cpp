// The skinning table, its binding and rebinding on capability changes, and
// the job pools' life.
#include "skinning_jobs.h"

#include "pt_particles_toolbox.h"
#include "kr_assert.h"
#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	// The slot is the value of SkinnerIndex: 1 for P, 2 for N, 4 for T, plus 8 for 16-bit bone
	// indices. P and N with 16-bit indices give 1 + 2 + 8 = 11, which is Skin_Any_u16. Reordering
	// the entries means changing SkinnerIndex too.
	const SkinningFunc	CSkinningHelper::s_SkinnersSIMD[kTableSize] =
	{
		&CSkinningHelper::Skin_Any_u8,		// 0: nothing to skin
		&CSkinningHelper::Skin_P_u8,		// 1: P
		&CSkinningHelper::Skin_Any_u8,		// 2: N
		&CSkinningHelper::Skin_PN_u8,		// 3: PN
		&CSkinningHelper::Skin_Any_u8,		// 4: T
		&CSkinningHelper::Skin_Any_u8,		// 5: PT
		&CSkinningHelper::Skin_Any_u8,		// 6: NT
		&CSkinningHelper::Skin_PNT_u8,		// 7: PNT
		&CSkinningHelper::Skin_Any_u16, &CSkinningHelper::Skin_Any_u16, &CSkinningHelper::Skin_Any_u16, &CSkinningHelper::Skin_Any_u16,
		&CSkinningHelper::Skin_Any_u16, &CSkinningHelper::Skin_Any_u16, &CSkinningHelper::Skin_Any_u16, &CSkinningHelper::Skin_Any_u16,
	};

	// The table the jobs call through. It is null until Startup binds it and again after Shutdown,
	// so skinning may only run between the two.
	SkinningFunc	CSkinningHelper::s_Skinners[kTableSize] = {};

	namespace
	{
		CSkinJobPool		*g_SkinJobPool = nullptr;
		CSkinMergeJobPool	*g_MergeJobPool = nullptr;
		bool				g_Listening = false;

		void	RebindSkinners(void *, const CPU::CCaps &)
		{
			CSkinningHelper::BindSkinners(CSkinningHelper::s_SkinnersSIMD, "SIMD");
		}

		// Adding and removing both build the delegate here, so they pass the same context and
		// function.
		CPU::SFeaturesChangedDelegate	CapsDelegate()
		{
			return CPU::SFeaturesChangedDelegate{ nullptr, &RebindSkinners };
		}

		template<typename _Pool>
		void	DestroyPool(_Pool *&pool)
		{
			if (pool != nullptr)
				Mem::Delete(pool);		// waits for every job to come back
			pool = nullptr;
		}
	}

	namespace SkinningInternal
	{
		CSkinJobPool		*SkinJobPool() { return g_SkinJobPool; }
		CSkinMergeJobPool	*MergeJobPool() { return g_MergeJobPool; }
	}

	void	CSkinningHelper::BindSkinners(const SkinningFunc (&table)[kTableSize], const char *name)
	{
		CLog::Log(LogLevel_Info, ParticlesToolbox::LogClass(), "CPU Dispatch mapped implementation of Skeletal Skinner to '%s'", name);
		for (u32 i = 0; i < kTableSize; ++i)
		{
			QW_ASSERT_MESSAGE(table[i] != nullptr, "Skinner %s@%d is null", name, int(i));
			s_Skinners[i] = table[i];
		}
	}

	void	CSkinningHelper::ClearSkinners()
	{
		for (SkinningFunc &f : s_Skinners)
			f = nullptr;
	}

	// Looks at the input views only, and a view needs both data and elements to count. Positions
	// and tangents with 16-bit indices give 1 + 4 + 8 = 13.
	u32	CSkinningHelper::SkinnerIndex(const SSkinnerInput &input)
	{
		u32	index = 0;
		if (input.m_InPositions.Data() != nullptr && input.m_InPositions.Count() != 0)
			index |= 1;
		if (input.m_InNormals.Data() != nullptr && input.m_InNormals.Count() != 0)
			index |= 2;
		if (input.m_InTangents.Data() != nullptr && input.m_InTangents.Count() != 0)
			index |= 4;
		if (input.m_SkinningStreams != nullptr && input.m_SkinningStreams->m_IndexSize == 2)
			index |= 8;
		return index;
	}

	// May be called again: pools that exist are kept and the delegate is not added twice. After a
	// failure, a later call tries only what is still absent.
	bool	CSkinningHelper::Startup()
	{
		BindSkinners(s_SkinnersSIMD, "SIMD");
		CPU::CCaps	*caps = CPU::MutableCaps();
		if (caps != nullptr && !g_Listening)
			g_Listening = caps->AddFeaturesChangedDelegate(CapsDelegate());

		if (g_SkinJobPool == nullptr)
		{
			g_SkinJobPool = Mem::New<CSkinJobPool>();
			// A pool that fails its setup is destroyed and set back to null, which makes
			// AsyncSkinStart return without skinning.
			if (g_SkinJobPool != nullptr && !g_SkinJobPool->Setup())
				DestroyPool(g_SkinJobPool);
		}
		if (g_MergeJobPool == nullptr)
		{
			g_MergeJobPool = Mem::New<CSkinMergeJobPool>();
			if (g_MergeJobPool != nullptr && !g_MergeJobPool->Setup())
				DestroyPool(g_MergeJobPool);
		}
		if (g_SkinJobPool == nullptr || g_MergeJobPool == nullptr)
			return false;
		// The shared chain serves threads without a kernel id: room for 256 jobs.
		g_SkinJobPool->Reserve(2 * CSkinJobPool::kJobsPerPage);
		return true;
	}

	void	CSkinningHelper::Shutdown()
	{
		// The pools go first, because deleting them waits for jobs that still call through
		// s_Skinners. Clearing the table before that would leave those jobs a null function.
		DestroyPool(g_SkinJobPool);
		DestroyPool(g_MergeJobPool);
		CPU::CCaps	*caps = CPU::MutableCaps();
		if (caps != nullptr && g_Listening)
			caps->RemoveFeaturesChangedDelegate(CapsDelegate());
		g_Listening = false;
		ClearSkinners();
	}
}
