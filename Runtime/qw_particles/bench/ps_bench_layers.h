// Layers shared by the descriptor and layer-cache benchmarks:
// - SCompilerLibraries: the kernel (no log listeners), the base objects, the
//   particles library and the compiler, started for the object's lifetime.
// - MakeTypicalLayer: a built descriptor made by hand, the size of a typical
//   layer (20 fields, 3 stages, 2 renderers, 6 CPU programs of 2 KiB).
// - SChainGraph: a 50-node graph (a chain of 48 additions between a constant
//   and the life node) that the front end and the CPU VM build into a layer.
#pragma once

#include "ps_test_support.h"
#include "ps_descriptor.h"
#include "ps_compile_cache_build_args.h"
#include "ps_particles.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"

#include "cp_compiler.h"
#include "cp_value_types.h"
#include "hbo_module.h"
#include "kr_kernel.h"
#include "kr_mem.h"

#include <cstdio>
#include <vector>

namespace QwParticlesBench
{
	struct SCompilerLibraries
	{
		SCompilerLibraries()
		{
			Flarewisp::CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Flarewisp::Kernel::Startup(config) && Flarewisp::BaseObject::Startup(Flarewisp::CQWBaseObject::Config()) &&
				   Flarewisp::CQWParticles::Startup(Flarewisp::CQWParticlesBase::Config()) &&
				   Flarewisp::CQWCompiler::Startup(Flarewisp::CQWCompilerBase::Config());
		}
		~SCompilerLibraries()
		{
			if (!m_Ok)
				return;
			Flarewisp::CQWCompiler::Shutdown();
			Flarewisp::CQWParticles::Shutdown();
			Flarewisp::BaseObject::Shutdown();
			Flarewisp::Kernel::Shutdown();
		}
		SCompilerLibraries(const SCompilerLibraries&) = delete;
		SCompilerLibraries	&operator=(const SCompilerLibraries&) = delete;

		bool	m_Ok = false;
	};

	inline Flarewisp::TRefPtr<Flarewisp::CParticleDescriptor>	MakeTypicalLayer(const Flarewisp::CParticleEffect *effect = nullptr)
	{
		using namespace Flarewisp;
		TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>(effect);
		CParticleDescriptor	&d = *descriptor;
		d.m_State = CParticleDescriptor::State_Built;
		d.m_Declaration.m_Built = true;
		d.LayerName = CString("qw_layer");
		SParticleDeclaration	&decl = d.m_Declaration;
		// 16 float3 fields, then 4 floats: the renderers read positions and
		// axes from the first, sizes and sort keys from the last, each as
		// the type the drawers read it as (a layer that disagrees with
		// itself does not load).
		for (u32 i = 0; i < 20; i++)
		{
			char	name[16];
			snprintf(name, sizeof(name), "qw_field%u", i);
			if (i < 16)
				decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId(name), BaseType_Float3, 12, 0));
			else
				decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId(name), BaseType_Float, 4, 0));
		}
		decl.m_Stages.Resize(3);
		decl.m_Attributes.Emplace(CStringId("Speed"), u32(BaseType_Float), 0u);
		decl.m_Events.Emplace(CStringId("qw_burst"));
		for (u32 r = 0; r < 2; r++)
		{
			SParticleDeclaration::SRenderer	&renderer = decl.m_Renderers[r][decl.m_Renderers[r].Emplace()];
			renderer.m_RendererUID = r + 1;
			// Position, size, sort key, and slot 4 (a billboard's axis, unread by ribbons).
			const SRendererInput	inputs[4] = { { 0, 0 }, { 1, 16 }, { 3, 17 }, { 4, 1 } };
			for (const SRendererInput &input : inputs)
				renderer.m_Inputs.PushBack(input);
		}
		SParticleImplementationCache	&impl = d.m_Implementation;
		impl.m_WaitingStates.PushBackUninitialized(3);
		impl.m_Backends.Emplace();
		impl.m_Backends[0].m_Name = CStringId("CPU/CPU_VM");
		static const u8	kBytes[2048] = {};
		SCompilerRuntimeExternal	externals[8];
		for (u32 i = 0; i < 8; i++)
			externals[i].m_Name = decl.m_Fields[i].m_NameId;
		for (u32 p = 0; p < 6; p++)
		{
			const PBytecodeCache	program = Mem::New<CBytecodeCache>(MakeProgramKey(p, 0));
			program->SetProgram(TMemoryView<const u8>(kBytes, sizeof(kBytes)), TMemoryView<const SCompilerRuntimeExternal>(externals, 8), TMemoryView<const CStringId>());
			impl.m_Backends[0].m_Programs.PushBack(program);
		}
		return descriptor;
	}

	// Build arguments with one target of default settings.
	struct SOneTarget
	{
		SOneTarget() { m_Args.m_Targets = Flarewisp::TMemoryView<const Flarewisp::SBackendTarget>(&m_Target, 1); }
		SOneTarget(const SOneTarget&) = delete;
		SOneTarget	&operator=(const SOneTarget&) = delete;

		Flarewisp::SBackendTarget		m_Target;
		Flarewisp::SCompileCacheBuildArgs	m_Args;
	};

	struct SChainGraph
	{
		// The graph in `file`; false when a node or link could not be made.
		bool	Make(QwParticlesTest::CScratchFile &file)
		{
			using namespace Flarewisp;
			m_Graph = file.New<CParticleNodeGraph>();
			TRefPtr<CParticleNodeConstant>	c = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), Nodegraph::DataType_Float);
			c->m_ValueF = CFloat4(1.0f);
			m_Nodes.push_back(PParticleNode(c.Get()));
			PParticleNode	previous(c.Get());
			for (u32 i = 0; i < 48; ++i)
			{
				TRefPtr<CParticleNodeArithmetic>	add = CParticleNodeArithmetic::CreateInGraph(m_Graph.Get(), CParticleNodeArithmetic::Op_Add);
				if (add == nullptr || !QwParticlesTest::Connect(previous.Get(), 0, add.Get(), 0))
					return false;
				add->InputPin(1)->m_ValueF = CFloat4(0.125f);
				previous = PParticleNode(add.Get());
				m_Nodes.push_back(previous);
			}
			TRefPtr<CParticleNodeSetLife>	life = CParticleNodeSetLife::CreateInGraph(m_Graph.Get());
			life->m_InfiniteLifeCheck = false;
			m_Nodes.push_back(PParticleNode(life.Get()));
			return QwParticlesTest::Connect(previous.Get(), 0, life.Get(), 0) && m_Graph->Build();
		}

		Flarewisp::PParticleNodeGraph			m_Graph;
		std::vector<Flarewisp::PParticleNode>	m_Nodes;
	};
}
