// An effect taken from its text source to running particles: loaded unbaked,
// compiled through the effect model for the CPU VM (without the map
// optimiser, so that layers which render nothing stay), linked, installed in
// a medium collection and played; the particles of each layer counted.
#pragma once

#include "ps_test_scope.h"

#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_effect_loading.h"
#include "ps_effect_progress.h"
#include "ps_event_connection_map.h"
#include "ps_mediums.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_layer.h"
#include "ps_storage.h"

#include "cbvm_backend.h"
#include "cp_backend.h"
#include "cp_compiler.h"
#include "kr_plugins.h"
#include "kr_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwParticlesTest
{
	using namespace Flarewisp;

	// The compiler (over the base objects) starts before the particles
	// library, which hands its script functions to the compiler's CPU
	// bindings as it starts.
	struct SCompilerLibrary
	{
		SCompilerLibrary()
		:	m_OwnsBase(!BaseObject::IsStarted() && BaseObject::Startup(CQWBaseObject::Config()))
		,	m_Ok(BaseObject::IsStarted() && CQWCompiler::Startup(CQWCompilerBase::Config()))
		{
		}
		~SCompilerLibrary()
		{
			if (m_Ok)
				CQWCompiler::Shutdown();
			if (m_OwnsBase)
				BaseObject::Shutdown();
		}
		bool	m_OwnsBase;
		bool	m_Ok;
	};

	class CEffectPlayTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Compiler.m_Ok);
			ASSERT_TRUE(m_Scope.m_Ok);
			if (CCompilerBackendHandler::FindBackendByName("CPU_VM") == nullptr)
			{
				m_VM = CCompilerBackendCPU_VM::GetOrCreate();
				ASSERT_NE(m_VM, nullptr);
				ASSERT_TRUE(CPluginsInternals::AddPlugin(m_VM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));
			}
		}
		void	TearDown() override
		{
			Unload();
			if (m_VM != nullptr)
			{
				CPluginsInternals::UnloadPlugin(m_VM);
				CCompilerBackendCPU_VM::Destroy();
			}
		}

		// The collection and the effect let go, so that a test may load
		// another effect.
		void	Unload()
		{
			m_Collection = nullptr;
			PBaseObjectFile	file = m_Effect != nullptr ? m_Effect->File() : nullptr;
			m_Effect = nullptr;
			if (file != nullptr)
				file->Unload();
		}

		// The effect of `source` (text), loaded under `path`; its compiles
		// keep every layer.
		void	Load(const char *source, u32 size, const char *path)
		{
			SEffectLoadCtl	ctl = SEffectLoadCtl::Runtime();
			ctl.m_AllowUnbaked = true;
			ctl.m_ExpectedEncoding = 0;
			CConstMemoryStream	stream(source, size);
			m_Effect = CParticleEffect::Load(stream, CString(path), ctl, nullptr, CStringView());
			ASSERT_NE(m_Effect, nullptr);
			ASSERT_TRUE(CompileWithoutMapOptimizer(m_Effect.Get()));
		}

		// The effect model's compile for the CPU VM, then the link.
		bool	Compile(bool force, SEffectBuildResult &result, SEffectCompilerProgress *progress = nullptr)
		{
			if (!m_Effect->BuildConnectionMapFromSource(result, force, progress) || result.m_ConnectionMap == nullptr)
				return false;
			SBackendTarget			target{};
			target.m_Target = 0;		// CPU_VM
			SCompileCacheBuildArgs	targets;
			targets.m_Targets = TMemoryView<const SBackendTarget>(&target, 1);
			if (!m_Effect->CompileLayerBackends(targets, result, force) || result.HasErrors())
				return false;
			m_Effect->LinkCompiledLayers(result);
			return true;
		}

		// The map's layer whose layer node holds the graph named `name`.
		static u32	LayerOfGraph(const SEffectBuildResult &result, const char *name)
		{
			const Nodegraph::CEventConnectionMapDebug	&debug = *result.m_ConnectionMapDebug;
			for (u32 l = 0; l < debug.m_Layers.Count(); ++l)
			{
				const CParticleNode	*node = debug.m_Layers[l].m_Node.Get();
				if (node != nullptr && node->SubGraph() != nullptr && std::string(node->SubGraph()->m_CustomName.ToUTF8().Str()) == name)
					return l;
			}
			return kInvalidIndex;
		}

		// The built descriptor of the layer whose graph is named `name`; null
		// when there is none.
		static const CParticleDescriptor	*DescriptorOfGraph(const SEffectBuildResult &result, const char *name)
		{
			const u32	layer = LayerOfGraph(result, name);
			if (layer >= result.m_ConnectionMap->m_LayerSlots.Count())
				return nullptr;
			const CParticleDescriptor	*d = result.m_ConnectionMap->m_LayerSlots[layer].m_Descriptor.Get();
			return CParticleDescriptor::IsBuilt(d) ? d : nullptr;
		}

		// The codes of the descriptor's build messages, and their text (for
		// a failure's report).
		static std::vector<u32>	Codes(const CParticleDescriptor &d)
		{
			std::vector<u32>	codes;
			for (u32 i = 0; d.m_Messages != nullptr && i < d.m_Messages->Count(); ++i)
				codes.push_back(d.m_Messages->Messages()[i].m_Code);
			return codes;
		}
		static std::string	Messages(const CCompilerMessageStream *messages)
		{
			std::string	s;
			for (u32 i = 0; messages != nullptr && i < messages->Count(); ++i)
				s += std::to_string(messages->Messages()[i].m_Code) + " " + messages->Messages()[i].m_Text.Str() + "\n";
			return s;
		}
		static std::string	Messages(const CParticleDescriptor &d) { return Messages(d.m_Messages); }
		// The build's messages and those of every layer it built.
		static std::string	Messages(const SEffectBuildResult &result)
		{
			std::string	s = Messages(result.m_Messages);
			for (u32 l = 0; result.m_ConnectionMap != nullptr && l < result.m_ConnectionMap->m_LayerSlots.Count(); ++l)
			{
				if (const CParticleDescriptor *d = result.m_ConnectionMap->m_LayerSlots[l].m_Descriptor.Get())
					s += Messages(*d);
			}
			return s;
		}

		// The effect installed in a new collection and one instance started.
		PParticleEffectInstance	Start()
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			if (m_Collection == nullptr || !m_Effect->InstallInMediumCollection(m_Collection.Get(), false))
				return nullptr;
			PParticleEffectInstance	instance = m_Effect->Instantiate(m_Collection.Get());
			if (instance != nullptr && !instance->Start(SEffectStartArgs()))
				return nullptr;
			return instance;
		}

		// One update of `dt` seconds.
		void	Update(float dt)
		{
			m_Collection->UpdateDt(dt);
			m_Collection->UpdateFence(CEvent::Infinite);
		}

		// The particle count of each descriptor's medium (~0 for one that has
		// no medium).
		std::vector<u32>	Counts(std::initializer_list<const CParticleDescriptor*> descriptors)
		{
			std::vector<u32>	counts;
			m_Collection->LockMediumsRead();
			for (const CParticleDescriptor *d : descriptors)
			{
				u32	count = ~0u;
				for (const PParticleMedium &medium : m_Collection->MediumsLocked())
				{
					if (medium->Descriptor() == d)
						count = medium->Storage() != nullptr ? medium->Storage()->ParticleCount() : 0u;
				}
				counts.push_back(count);
			}
			m_Collection->UnlockMediumsRead();
			return counts;
		}

		// The values of the float stream `name` of every particle of the
		// descriptor's medium, page after page.
		std::vector<float>	FloatStream(const CParticleDescriptor *descriptor, const char *name)
		{
			std::vector<float>	values;
			m_Collection->LockMediumsRead();
			for (const PParticleMedium &medium : m_Collection->MediumsLocked())
			{
				CParticleStorage_MainMemory	*storage = medium->Descriptor() == descriptor ? static_cast<CParticleStorage_MainMemory*>(medium->Storage()) : nullptr;
				CParticleStream_MainMemory	*stream = storage != nullptr ? storage->MainStream() : nullptr;
				if (stream == nullptr)
					continue;
				stream->LockPages();
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					const CParticlePage	*page = stream->Pages()[p].Get();
					const u32			s = page->StreamId(CStringId(name));
					const float			*data = s != kInvalidIndex ? reinterpret_cast<const float*>(page->StreamData(s)) : nullptr;
					for (u32 i = 0; data != nullptr && i < page->Count(); ++i)
						values.push_back(data[i]);
				}
				stream->UnlockPages();
			}
			m_Collection->UnlockMediumsRead();
			return values;
		}

		// Kills the instance and lets the collection take it out.
		void	Stop(CParticleEffectInstance *instance)
		{
			instance->KillImmediate();
			Update(0.0f);
		}

		SCompilerLibrary					m_Compiler;
		CParticlesScope						m_Scope;
		CCompilerBackendCPU_VM				*m_VM = nullptr;
		PParticleEffect						m_Effect;
		PParticleMediumCollection			m_Collection;
	};
}
