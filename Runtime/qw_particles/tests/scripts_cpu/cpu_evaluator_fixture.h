// The CPU evaluator tests' world: scripts compiled end to end into a layer's
// implementation cache, one collection, one medium whose descriptor declares
// the scripts' fields and attributes, a hand-filled page and per-instance
// data, and an evaluation context set up as the updater does.
#pragma once

#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_evaluator.h"
#include "ps_scripts_scene.h"
#include "ps_scripts_effect.h"
#include "ps_scripts_debug.h"
#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_implementation_cpu.h"
#include "ps_samplers_curve.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_particles.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cp_cpu_bindings.h"
#include "eu_particle_random.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_message_stream.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <algorithm>
#include <vector>

namespace QwEvaluatorTest
{
	using namespace QwScriptsTest;
	using namespace Flarewisp::ParticleScript;

	// The page streams, in declaration-field order.
	const char	*const kStreams[] = { "outA", "outB", "outC", "outI", "inA", "EffectID" };
	// The values index kStreams and the streams of the page, so both lists must change together.
	// Stream_Count has to stay last, as it sizes the arrays in SWorld.
	enum EStream : u32 { Stream_OutA, Stream_OutB, Stream_OutC, Stream_OutI, Stream_InA, Stream_EffectID, Stream_Count };
	constexpr u32	kPageCapacity = 2048;

	// A native function registered under a declared link name for one test;
	// whatever the name was bound to before comes back afterwards.
	class CProbeBinding
	{
	public:
		// The key is kept as a pointer, so the string must outlive this object. An earlier binding
		// is saved and taken out before the probe goes in under the same name.
		CProbeBinding(const char *key, const Compiler::SCPUBinding &binding) : m_Key(key), m_Binding(binding)
		{
			m_HadPrevious = Compiler::FindCPUBinding(CStringView(key), m_Previous);
			if (m_HadPrevious)
				Compiler::UnregisterCPUFunction(CStringView(), CStringView(key), m_Previous);
			// The constructor cannot fail a test by itself, so the caller has to check m_Ok.
			m_Ok = Compiler::RegisterCPUFunction(CStringView(), CStringView(key), m_Binding);
		}
		~CProbeBinding()
		{
			// The probe is removed before the earlier binding returns, the reverse of the
			// constructor, so the two never claim the name together.
			Compiler::UnregisterCPUFunction(CStringView(), CStringView(m_Key), m_Binding);
			if (m_HadPrevious)
				Compiler::RegisterCPUFunction(CStringView(), CStringView(m_Key), m_Previous);
		}
		bool	m_Ok = false;

	private:
		const char				*m_Key;
		Compiler::SCPUBinding	m_Binding;
		Compiler::SCPUBinding	m_Previous;
		bool					m_HadPrevious = false;
	};

	// The probes only overwrite these pointers. A test that wants to know whether its own call
	// happened must clear them first.
	inline const CParticleContext		*g_SeenParticleContext = nullptr;
	inline const CParticleContextScene	*g_SeenSceneContext = nullptr;

	// Lane i gets the page index of its particle.
	inline void	ParticleContextProbe(const TStridedMemoryView<float> &out, CParticleContext *context)
	{
		g_SeenParticleContext = context;
		// With m_FirstIndex 512, lane 3 gets 515. This lets a test see whether a context covers
		// the right part of the page, and not just the right number of particles.
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = float(context->m_PageView->m_FirstIndex + i);
	}

	inline bool	SceneContextProbe(CParticleContextScene *scene)
	{
		g_SeenSceneContext = scene;
		return true;
	}

	class CCapture : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			// Log lines may come from worker threads, so the list is guarded. Lines of other log
			// classes are dropped, and the rest are kept as "level:text".
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	inline u32		g_Asserts = 0;
	inline std::vector<std::string>	g_AssertTexts;
	// Returns the skip action, so execution goes on after a failed assertion and the test can
	// check both the count and what the code did next.
	inline int		CountAssert(const char *, const char *, u32, const char *failed, const char *, const char *)
	{
		++g_Asserts;
		// A null text is stored as an empty string, which keeps one entry for each counted
		// assertion.
		g_AssertTexts.push_back(failed != nullptr ? failed : "");
		return int(Assert::Action_Skip);
	}

	class CAssertCounter
	{
	public:
		// Counting starts from zero with each object. A nested one would therefore wipe the count
		// of the outer one, though the handlers are still restored in the right order.
		CAssertCounter() { g_Asserts = 0; g_AssertTexts.clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&CountAssert); }
		~CAssertCounter() { Assert::SetHandler(m_Previous); }
	private:
		Assert::FHandler	m_Previous;
	};

	// One page of the test medium with its evaluation context.
	struct SWorld
	{
		PParticleMediumCollection	m_Collection;
		TRefPtr<CParticleDescriptor>	m_Descriptor;
		PParticleMedium				m_Medium;
		PParticlePage				m_Page;
		std::unique_ptr<CParticleEvaluationContext>	m_Context = std::make_unique<CParticleEvaluationContext>();
		CParticlePageView			m_View;
		std::vector<u32>			m_EffectIDs;

		SWorld()
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Descriptor = Mem::New<CParticleDescriptor>();
			SParticleDeclaration	&d = m_Descriptor->m_Declaration;
			u32	sizes[Stream_Count];
			CStringId	names[Stream_Count];
			for (u32 s = 0; s < Stream_Count; ++s)
			{
				names[s] = CStringId(kStreams[s]);
				sizes[s] = 4;
				// The streams are 4 bytes wide, as the page sizes above say. The types must agree
				// with the externals that CPUEvaluator::SetUp declares under the same names.
				d.AddField(names[s], s == Stream_OutI || s == Stream_EffectID ? BaseType_Int : BaseType_Float, 4, 0);
			}
			d.AddAttribute(CStringId("attr"), BaseType_Float);
			d.AddAttribute(CStringId("attr2"), BaseType_Float);
			// The declaration is filled in before the medium is built on the descriptor, and the
			// attributes above are part of it.
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), m_Descriptor);
			// The names go in kStreams order, which is what lets Floats and Words take an EStream
			// value as a stream index.
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, Stream_Count), kPageCapacity, TMemoryView<const CStringId>(names, Stream_Count));
		}

		float	*Floats(u32 stream) const { return reinterpret_cast<float*>(m_Page->StreamData(stream)); }
		u32		*Words(u32 stream) const { return reinterpret_cast<u32*>(m_Page->StreamData(stream)); }

		// Instance rows with `count` columns of float attributes, row r of
		// column c holding 100 c + r.
		void	FillAttributes(u32 rows, u32 columns)
		{
			CEffectInstanceData	&data = m_Collection->EffectData();
			data.LockWrite();
			// Rounds up to whole blocks of 512 rows: 600 rows become (600 + 511) / 512 * 512 =
			// 1024.
			ASSERT_TRUE(data._ResizeToDefaultRows((rows + 511) / 512 * 512));
			for (u32 c = 0; c < columns; ++c)
				ASSERT_TRUE(data.ReadGeneration().EnsureAttributeColumn(3, c));
			data.UnlockWrite();
			for (u32 c = 0; c < columns; ++c)
			{
				float	*column = reinterpret_cast<float*>(const_cast<u8*>(data.AttributeColumnBySlot(4, c)));
				// Fills the whole capacity, so the rows added by rounding hold values too. Past
				// 100 rows the columns share values: row 100 of column 0 and row 0 of column 1 are
				// both 100.
				for (u32 r = 0; r < data.Capacity(); ++r)
					column[r] = float(100 * c + r);
			}
		}

		// Sets the context up over [first, first + count) of the page.
		void	Setup(u32 first, u32 count, const TStridedMemoryView<const float> &start, const TStridedMemoryView<const float> &end,
					  const TStridedMemoryView<const float> &scales, const SUpdateSimArgs &args = SUpdateSimArgs())
		{
			// The view is a member because the context is handed its address. It has to outlive
			// the evaluation, and another Setup replaces it.
			m_View = CParticlePageView(m_Page.Get(), first, count);
			// Starts at `first` like the view, so entry i belongs to particle first + i of the
			// page.
			const TStridedMemoryView<const u32>	ids(Words(Stream_EffectID) + first, count);
			m_Context->Reset();		// ends the previous evaluation, as the updater's callers do
			m_Context->SetupEvCtx(nullptr, m_Medium.Get(), nullptr, ids, &m_View, nullptr, start, end, scales, args, true);
		}
		void	Setup(u32 first, u32 count, float dtWindow = 0.0f)
		{
			// Static, because the context is given views of these floats and they are used after
			// this function returns. They are shared by all worlds, so a later call also changes
			// the window an earlier context sees.
			static float	zero = 0.0f, one = 1.0f;
			static float	window;
			window = dtWindow;
			// A stride of zero makes one float stand for all particles. The window goes in as the
			// start, with the end at 0 and the scale at 1.
			Setup(first, count, TStridedMemoryView<const float>(&window, 1, 0), TStridedMemoryView<const float>(&zero, 1, 0),
				  TStridedMemoryView<const float>(&one, 1, 0));
		}
	};

	class CPUEvaluator : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			ParticleScript::CPU::RegisterRandomFunctions();
			// The externals repeat the streams and attributes of SWorld by name and type. A field
			// added to one has to be added to the other, and attributes need the per-instance
			// frequency.
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Debug, &DeclareDebugBuiltins }, { DeclarationGroup_Scene, &DeclareSceneBuiltins },
								   { DeclarationGroup_Effect, &DeclareEffectBuiltins }, { DeclarationGroup_Samplers, &DeclareSamplers },
								   { DeclarationGroup_Random, &DeclareRandomBuiltins } },
								 { { "outA", BaseType_Float }, { "outB", BaseType_Float }, { "outC", BaseType_Float }, { "outI", BaseType_Int },
								   { "inA", BaseType_Float }, { "EffectID", BaseType_Int },
								   { "attr", BaseType_Float, Compiler::Frequency_PerInstance }, { "attr2", BaseType_Float, Compiler::Frequency_PerInstance } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			m_Backend = CCompilerBackendCPU_VM::GetOrCreate();
			ASSERT_NE(m_Backend, nullptr);
		}

		// The script compiled into the stage (exec rate, sim stage) of the
		// implementation cache.
		void	AddStage(const char *script, u32 execRate = 0, u32 simStage = 0)
		{
			ASSERT_TRUE(m_S.Lower(script)) << script << "\n" << m_S.MessageText();
			const PCompilerIR	ir = m_S.Optimized(kAllStages);
			ASSERT_NE(ir, nullptr);
			PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(*ir, 2);
			ASSERT_NE(program, nullptr) << script;
			// The program goes through its serialized form, so the evaluators under test load it
			// from a cache and do not share the compiled object.
			TArray<u8>	blob;
			ASSERT_TRUE(program->WriteBlob(blob, true));
			PBytecodeCache	cache = Mem::New<CBytecodeCache>(MakeProgramKey(execRate, simStage));
			const TMemoryView<const SRuntimeExternal>	externals = program->Externals();
			// The cast relies on the two external record types having the same layout.
			ASSERT_TRUE(cache->SetProgram(blob.View(), TMemoryView<const SCompilerRuntimeExternal>(reinterpret_cast<const SCompilerRuntimeExternal*>(externals.Data()), externals.Count()),
										  program->ExternalFunctionNames()));
			SBackendPrograms	*entry = nullptr;
			// Later stages join the existing backend entry, so one implementation can hold several
			// programs told apart by their key.
			for (SBackendPrograms &b : m_Cache.m_Backends)
				entry = b.m_Name == CStringId("CPU_VM") ? &b : entry;
			if (entry == nullptr)
			{
				SBackendPrograms	fresh;
				fresh.m_Name = CStringId("CPU_VM");
				// The pointer is taken after the insertion, through the returned index, since
				// growing the array may move its elements.
				entry = &m_Cache.m_Backends[m_Cache.m_Backends.PushBack(std::move(fresh))];
			}
			entry->m_Programs.PushBack(cache);
		}

		PParticleEvaluator_CPU	Create(const SWorld &world, std::vector<u32> remap = { 0, 1 }, u32 execRate = 0, u32 simStage = 0)
		{
			// The messages are dropped on return, so a failed creation shows up here as a null
			// evaluator.
			CMessageStream	messages;
			CParticleEvaluator_CPU::SStageKey	key;
			key.m_ExecRate = execRate;
			key.m_SimStage = simStage;
			return CParticleEvaluator_CPU::Create(TMemoryView<const u32>(remap.data(), u32(remap.size())), m_Backend, &m_Cache,
												  world.m_Descriptor->m_Declaration, messages, key);
		}
		PParticleEvaluator_CPU	CreateBound(const SWorld &world, const char *script, std::vector<u32> remap = { 0, 1 })
		{
			// A fatal assertion inside AddStage leaves just that function. Creation is still tried
			// afterwards, and callers must be ready for a null result.
			AddStage(script);
			PParticleEvaluator_CPU	evaluator = Create(world, remap);
			EXPECT_NE(evaluator, nullptr) << script;
			if (evaluator != nullptr)
				evaluator->Bind(m_Implementation, world.m_Descriptor->m_Declaration);
			return evaluator;
		}

		static u32	ExternalIndex(const CParticleEvaluator_CPU &evaluator, const char *name)
		{
			// Reads the compiled program, so the evaluator must have one. The order is that of the
			// program's own externals, which need not match the declaration.
			const TMemoryView<const SRuntimeExternal>	externals = evaluator.Program()->Externals();
			for (u32 i = 0; i < externals.Count(); ++i)
			{
				if (externals[i].m_Name == CStringId(name).Id())
					return i;
			}
			// Reached when the program has no external of that name, so the result has to be
			// checked before it is used as an index.
			return kInvalidIndex;
		}

		CCompilerBackendCPU_VM			*m_Backend = nullptr;
		SParticleImplementationCache	m_Cache;
		SParticleImplementationCPU		m_Implementation;
		CParticleRandomContext			m_Random;
	};
}

