// A spatial layer with the payloads "w" (float), "v" (float3) and "i" (int),
// its layer record (whose fourth payload name has no stream), and an
// evaluation context over a page range of the evaluated layer, for the
// spatial-layer function tests.
#pragma once

#include "scripts_cpu_spatial_layers.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "kr_jobs.h"
#include "kr_mem.h"

#include <memory>
#include <vector>

namespace SpatialTest
{
	using namespace Flarewisp;
	namespace CPUFn = Flarewisp::ParticleScript::CPU;

	enum EStream : u32 { Stream_Key = 0, Stream_W = 1, Stream_V = 2, Stream_I = 3 };
	enum EPayload : u32 { Payload_W = 0, Payload_V = 1, Payload_I = 2, Payload_Absent = 3 };

	struct SLayer
	{
		PParticleSpatialStorage_MainMemory	m_Storage;
		PParticleSpatialMedium				m_Medium;
		SParticleImplementationSpatial		m_Record;

		explicit SLayer(u32 pageCapacity = 1024)
		{
			const CParticleSpatialStorage_MainMemory::SStreamDef	payloads[] =
			{
				{ CStringId("w"), 31, 4 }, { CStringId("v"), 33, 12 }, { CStringId("i"), 25, 4 },
			};
			m_Storage = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(payloads, 3), pageCapacity);
			m_Medium = Mem::New<CParticleSpatialMedium>(PParticleSpatialStorage(m_Storage.Get()));
			m_Record.m_Layer = m_Medium;
			m_Record.m_PayloadNames.PushBack(CStringId("w"));
			m_Record.m_PayloadNames.PushBack(CStringId("v"));
			m_Record.m_PayloadNames.PushBack(CStringId("i"));
			m_Record.m_PayloadNames.PushBack(CStringId("absent"));
		}

		// Indexes what was inserted and makes it the front storage.
		void	Publish()
		{
			m_Storage->ComputeProximityDatabase();
			m_Storage->SwapStorages();
		}
	};

	// One thread's evaluation context over `lanes` particles.
	struct SEval
	{
		Threads::SThreadContext		m_Thread{ nullptr, 0 };
		PParticlePage				m_Page;
		CParticlePageView			m_View;
		std::unique_ptr<CParticleEvaluationContext>	m_Context = std::make_unique<CParticleEvaluationContext>();

		explicit SEval(u32 lanes, bool withThread = true)
		{
			const u32	size = 4;
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(&size, 1), lanes != 0 ? lanes : 1);
			m_View = CParticlePageView(m_Page.Get(), 0, lanes);
			Setup(withThread);
		}

		void	Setup(bool withThread = true)
		{
			m_Context->Reset();		// ends the previous evaluation, as the updater's callers do
			m_Context->SetupEvCtx(withThread ? &m_Thread : nullptr, nullptr, nullptr, TStridedMemoryView<const u32>(), &m_View, nullptr,
								  TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
		}

		u32		Lanes() const { return m_View.m_Count; }

		s32		Allocate(const SLayer &layer)
		{
			std::vector<s32>	keys(Lanes() != 0 ? Lanes() : 1, -7);
			CPUFn::_FnSpatialLayer_AllocatePayload(TStridedMemoryView<s32>(keys.data(), Lanes(), 4), &layer.m_Record, m_Context.get());
			for (s32 k : keys)
				if (k != keys[0])
					return -1000;		// every lane holds the one key
			return keys[0];
		}

		// `stride` 0 gives every lane the one value.
		void	Append(const SLayer &layer, s32 key, const void *values, u32 stride, u32 payload, u32 elementSize)
		{
			std::vector<s32>	out(Lanes() != 0 ? Lanes() : 1);
			CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(out.data(), Lanes(), 4), &layer.m_Record, TStridedMemoryView<const s32>(&key, 1, 0),
												 TStridedMemoryView<const u8>(static_cast<const u8*>(values), Lanes(), stride), payload, m_Context.get(), elementSize);
		}

		void	Insert(const SLayer &layer, s32 key, const std::vector<float> &xyz)
		{
			CPUFn::_FnSpatialLayer_Insert(&layer.m_Record, TStridedMemoryView<const s32>(&key, 1, 0),
										  TStridedMemoryView<const float>(xyz.data(), Lanes(), xyz.size() == 3 ? 0u : 12u), m_Context.get());
		}
	};

	// Positions (i, 2i, -i) and payloads w = i + 0.5, v = (i, i, i), i = 10 i.
	struct SLanes
	{
		std::vector<float>	m_Positions;
		std::vector<float>	m_W;
		std::vector<float>	m_V;
		std::vector<s32>	m_I;

		explicit SLanes(u32 n, float offset = 0.0f)
		{
			for (u32 k = 0; k < n; ++k)
			{
				const float	f = float(k) + offset;
				m_Positions.insert(m_Positions.end(), { f, 2.0f * f, -f });
				m_W.push_back(f + 0.5f);
				m_V.insert(m_V.end(), { f, f, f });
				m_I.push_back(s32(10 * k + s32(offset)));
			}
		}
	};
}
