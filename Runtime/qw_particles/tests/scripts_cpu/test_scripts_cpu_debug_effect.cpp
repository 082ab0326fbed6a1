// The debug and effect functions through their registered stubs, with the
// slots the VM builds: the host hooks of a recording scene, the draw flag,
// and the effect instance data of a collection read through an evaluation
// context (the default instance outside the table, the cached LOD bias).
#include "ps_scripts_cpu_debug_effect.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "cp_cpu_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// Used as a lane's effect ID, this has to read the default instance, just like an ID past the
	// end of the table.
	constexpr u32	kInvalid = 0xFFFFFFFFu;

	// The raw view record a stream slot points at.
	struct SView
	{
		const void	*m_Data;
		u32			m_Count;
		u32			m_Stride;
	};

	// Keeps the address, count and stride but not the lanes, whatever the element type, so views
	// of different types can be compared as plain records.
	template<typename T>
	SView	Raw(const TStridedMemoryView<T> &v) { return SView{ v.Data(), v.Count(), v.Stride() }; }

	// Equality means the same memory, not equal contents. A stub that copied the lanes into a
	// temporary would fail this even with identical values.
	bool	Same(const SView &a, const SView &b) { return a.m_Data == b.m_Data && a.m_Count == b.m_Count && a.m_Stride == b.m_Stride; }

	// A 4-byte value in a slot whose upper half holds garbage: the stubs read the low half.
	void	*ValueSlot(s32 v) { return reinterpret_cast<void*>(uintptr_t(0xA5A5A5A500000000ull) | uintptr_t(u32(v))); }

	// Stands in for the host: each overridden hook appends one entry to m_Calls, so a test can
	// check which hooks ran, in what order and with which arguments. Fields a hook has no argument
	// for are filled with zero or null.
	class CRecordingScene : public IParticleScene
	{
	public:
		struct SCall
		{
			std::string		m_Hook;
			u32				m_Level = 0;
			// Holds the message ID for messages and the flags for value draws.
			s32				m_Int = 0;
			u32				m_Type = 0;
			const void		*m_Context = nullptr;
			// Views are kept in the order of the hook's parameters, and the tests index them by
			// that position.
			std::vector<SView>	m_Views;
		};

		void	OnDebugMessage(u32 level, s32 messageID, const CParticleEvaluationContext *context, const TStridedMemoryView<const s32> &condition) override
		{
			m_Calls.push_back(SCall{ "message", level, messageID, 0, context, { Raw(condition) } });
		}
		void	DebugDrawValue(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const u8> &value,
							   const TStridedMemoryView<const CFloat3> &position, const TStridedMemoryView<const float> &size,
							   const TStridedMemoryView<const CFloat4> &color, const TStridedMemoryView<const CFloat2> &offset,
							   s32 flags, u32 typeID) override
		{
			m_Calls.push_back(SCall{ "value", 0, flags, typeID, nullptr, { Raw(condition), Raw(value), Raw(position), Raw(size), Raw(color), Raw(offset) } });
		}
		void	DebugDrawLine(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const CFloat3> &start,
							  const TStridedMemoryView<const CFloat3> &end, const TStridedMemoryView<const CFloat4> &startColor,
							  const TStridedMemoryView<const CFloat4> &endColor) override
		{
			m_Calls.push_back(SCall{ "line", 0, 0, 0, nullptr, { Raw(condition), Raw(start), Raw(end), Raw(startColor), Raw(endColor) } });
		}

		std::vector<SCall>	m_Calls;
	};

	CFloat4x4	Transform(float angle, const CFloat3 &t)
	{
		// A rotation about z, then a translation.
		CFloat4x4	m = CFloat4x4::Identity();
		const float	c = std::cos(angle), s = std::sin(angle);
		// Rows 0 and 1 are the images of the x and y axes, and row 3 is the translation. At a
		// quarter turn row 0 becomes (0, 1, 0), so x is carried to y.
		m[0] = CFloat4(c, s, 0.0f, 0.0f);
		m[1] = CFloat4(-s, c, 0.0f, 0.0f);
		m[3] = CFloat4(t.x(), t.y(), t.z(), 1.0f);
		return m;
	}

	// A collection with a host scene, one medium and hand-filled instance
	// rows; an evaluation context over lanes of chosen effect IDs.
	struct SWorld
	{
		SWorld()
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), TRefPtr<CParticleDescriptor>());
			m_Collection->SetScene(&m_Scene);
			CEffectInstanceData	&d = m_Collection->EffectData();
			// The rows are resized between LockWrite and UnlockWrite. The result goes into m_Grown
			// because a constructor cannot use a fatal gtest assertion; a test can assert it
			// afterwards.
			d.LockWrite();
			m_Grown = d._ResizeToDefaultRows(CEffectInstanceData::kInstancesPerPage);
			d.UnlockWrite();
		}

		// Writes directly into the generation that evaluations read, so a value shows up without
		// any swap. The row has to lie within the rows the constructor created.
		void	Row(u32 row, u8 state, float age, float bias, u32 uniqueID)
		{
			CEffectInstanceData	&d = m_Collection->EffectData();
			d.ReadGeneration().StoreState(row, state);
			d.ReadGeneration().m_Ages[row] = age;
			d.ReadGeneration().m_LODBiases[row] = bias;
			d.ReadGeneration().m_SpawnOrder[row] = uniqueID;
		}

		void	Setup(const std::vector<u32> &ids, const std::vector<float> &end, float dt)
		{
			// The context receives views into these member vectors, not copies made here, so they
			// have to stay unchanged until the evaluation is over. Passing the parameters' own
			// storage would leave the views dangling once the caller's temporaries are gone.
			m_IDs = ids;
			m_End = end;
			m_Scales.assign(ids.size(), 1.0f);
			SUpdateSimArgs	args;
			args.m_TimeArgs.m_Dt = dt;
			m_Eval.Reset();		// ends the previous evaluation, as the updater's callers do
			// A single end value gets stride 0, so all lanes read it: three IDs with { 0.0f } give
			// three lanes at 0. Any other call must pass one end value per ID, because the view
			// spans as many lanes as there are IDs.
			m_Eval.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(m_IDs.data(), u32(m_IDs.size())), nullptr, nullptr,
							  TStridedMemoryView<const float>(), TStridedMemoryView<const float>(m_End.data(), u32(m_IDs.size()), m_End.size() == 1 ? 0 : 4),
							  TStridedMemoryView<const float>(m_Scales.data(), u32(m_IDs.size())), args, true);
		}

		// Declared first and therefore destroyed last, so the scene outlives the collection that
		// was given its address.
		CRecordingScene				m_Scene;
		PParticleMediumCollection	m_Collection;
		TRefPtr<CParticleMedium>	m_Medium;
		CParticleEvaluationContext	m_Eval;
		std::vector<u32>			m_IDs;
		std::vector<float>			m_End, m_Scales;
		bool						m_Grown = false;
	};

	// Returns the first entry whose name matches exactly, or null, which callers have to check
	// before using the entry.
	const CPUFn::SFunctionEntry	*Find(TMemoryView<const CPUFn::SFunctionEntry> entries, const char *name)
	{
		for (const CPUFn::SFunctionEntry &e : entries)
			if (strcmp(e.m_Name, name) == 0)
				return &e;
		return nullptr;
	}

	// The stub is stored without its type and cast back here. Functions with the same signature
	// share one stub, so the function to run is passed along as a separate argument.
	void	CallStub(const CPUFn::SFunctionEntry &e, void **slots, u32 count, void *result)
	{
		reinterpret_cast<Compiler::FCPUCallStub>(e.m_Binding.m_CallStub)(slots, count, e.m_Binding.m_Function, result);
	}

	// Runs an effect entry that writes through a view: `components` floats a lane.
	std::vector<float>	RunEffect(const char *name, CParticleContext *context, u32 lanes, u32 components)
	{
		const CPUFn::SFunctionEntry	*e = Find(CPUFn::EffectFunctionEntries(), name);
		EXPECT_NE(e, nullptr) << name;
		// One extra float sits behind the lanes as a guard: 6 lanes of 3 components allocate 19
		// floats, and the last must still be -123 after the call. It is removed before returning,
		// so callers see 18.
		std::vector<float>	out(lanes * components + 1, -123.0f);
		if (e == nullptr)
			return out;
		TStridedMemoryView<float>	result(out.data(), lanes, components * 4);
		// These entries deliver their values through the view in slot 0, with the context in slot
		// 1, so the separate result pointer stays null.
		void	*slots[2] = { &result, context };
		CallStub(*e, slots, 2, nullptr);
		EXPECT_EQ(out.back(), -123.0f) << name << " wrote past its result";
		out.pop_back();
		return out;
	}

	// Reads the bit pattern without converting the value. A float with all bits set is a NaN,
	// which compares unequal even to itself, so true results and integer IDs have to be checked as
	// integers.
	s32		Bits(float f) { s32 b; memcpy(&b, &f, 4); return b; }
}

// The names are a persisted contract: byte for byte, in order. Signatures
// share a stub, implementations never.
TEST(CPUDebugEffect, TableNamesStubsAndStartUp)
{
	// Positions matter as well as names: the tests below index this table directly, with messages
	// at 0 to 3, debug.enabled at 4, value draws at 5 to 12 and the line draw at 13.
	const char	*const debugNames[] =
	{
		"debug.info_bool_int_pCtxS", "debug.warning_bool_int_pCtxS", "debug.error_bool_int_pCtxS", "debug.assert_bool_int_pCtxS",
		"debug.enabled_SceneCtx",
		"debug.drawValue_bool_float_float3_float_float4_float2_int_SceneCtx", "debug.drawValue_bool_float2_float3_float_float4_float2_int_SceneCtx",
		"debug.drawValue_bool_float3_float3_float_float4_float2_int_SceneCtx", "debug.drawValue_bool_float4_float3_float_float4_float2_int_SceneCtx",
		"debug.drawValue_bool_int_float3_float_float4_float2_int_SceneCtx", "debug.drawValue_bool_int2_float3_float_float4_float2_int_SceneCtx",
		"debug.drawValue_bool_int3_float3_float_float4_float2_int_SceneCtx", "debug.drawValue_bool_int4_float3_float_float4_float2_int_SceneCtx",
		"debug.drawLine_bool_float3_float3_float4_float4_SceneCtx",
	};
	const char	*const effectNames[] =
	{
		"effect.isRenderingEnabled_pCtxI", "effect.isRunning_pCtxI", "effect.uniqueId_pCtxI", "effect.age_pCtxI", "effect.timeScale_pCtxI",
		"effect.position_pCtxI", "effect.velocity_pCtxI", "effect.axisSide_pCtxI", "effect.axisVertical_pCtxI", "effect.axisDepth_pCtxI",
		"effect.axisLeft_pCtxI", "effect.axisRight_pCtxI", "effect.axisDown_pCtxI", "effect.axisUp_pCtxI", "effect.axisBackward_pCtxI",
		"effect.axisForward_pCtxI", "effect.orientation_pCtxI", "effect.scale_pCtxI", "effect.lodBias_pCtxI", "effect.lodBiasMin_pCtxI",
		"effect.lodBiasMax_pCtxI", "effect.isTeleporting_pCtxI",
	};
	struct STable { TMemoryView<const CPUFn::SFunctionEntry> m_Entries; const char *const *m_Golden; u32 m_Count; };
	const STable	tables[] =
	{
		{ CPUFn::DebugFunctionEntries(), debugNames, u32(sizeof(debugNames) / sizeof(debugNames[0])) },
		{ CPUFn::EffectFunctionEntries(), effectNames, u32(sizeof(effectNames) / sizeof(effectNames[0])) },
	};
	// Collects the functions of both tables, so an implementation reused between debug and effect
	// entries is caught too.
	std::vector<const void*>	functions;
	for (const STable &t : tables)
	{
		// Fatal on purpose, because the loop indexes the table up to the expected count.
		ASSERT_EQ(t.m_Entries.Count(), t.m_Count);
		for (u32 i = 0; i < t.m_Count; ++i)
		{
			EXPECT_STREQ(t.m_Entries[i].m_Name, t.m_Golden[i]);
			EXPECT_STREQ(t.m_Entries[i].m_Prefix, "");
			for (const void *f : functions)
				EXPECT_NE(f, t.m_Entries[i].m_Binding.m_Function) << t.m_Golden[i];
			functions.push_back(t.m_Entries[i].m_Binding.m_Function);
		}
	}
	const TMemoryView<const CPUFn::SFunctionEntry>	d = CPUFn::DebugFunctionEntries();
	const TMemoryView<const CPUFn::SFunctionEntry>	e = CPUFn::EffectFunctionEntries();
	struct SShare { const CPUFn::SFunctionEntry *m_A, *m_B; bool m_Same; };
	// What counts is the signature, not the meaning: isRunning and uniqueId (1 and 2) share a
	// stub, and so do position and scale (5 and 17). Position and orientation (5 and 16) differ in
	// their number of components.
	const SShare	shares[] =
	{
		{ &d[0], &d[3], true }, { &d[5], &d[12], true }, { &d[0], &d[13], false }, { &d[5], &d[13], false },
		{ &e[0], &e[21], true }, { &e[1], &e[2], true }, { &e[5], &e[17], true }, { &e[3], &e[18], true },
		{ &e[0], &e[3], false }, { &e[5], &e[16], false }, { &e[19], &e[20], true }, { &d[4], &e[19], false },
	};
	for (const SShare &s : shares)
		EXPECT_EQ(s.m_A->m_Binding.m_CallStub == s.m_B->m_Binding.m_CallStub, s.m_Same) << s.m_A->m_Name << " / " << s.m_B->m_Name;

	// Start-up binds every name; a second start-up finds them taken.
	const bool	hadTable = Compiler::CPUBindingTableExists();
	// The table is global to the process. An existing one may already hold these names, which
	// would make the first registration fail, so the test starts from a new table and creates one
	// again at the end if there was one before.
	if (hadTable)
		Compiler::DestroyCPUBindingTable();
	ASSERT_TRUE(Compiler::CreateCPUBindingTable());
	EXPECT_TRUE(CPUFn::RegisterDebugFunctions());
	EXPECT_TRUE(CPUFn::RegisterEffectFunctions());
	for (const STable &t : tables)
	{
		for (u32 i = 0; i < t.m_Count; ++i)
		{
			Compiler::SCPUBinding	b;
			ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(t.m_Golden[i]), b)) << t.m_Golden[i];
			EXPECT_EQ(b.m_Function, t.m_Entries[i].m_Binding.m_Function);
		}
	}
	EXPECT_FALSE(CPUFn::RegisterEffectFunctions());
	Compiler::DestroyCPUBindingTable();
	if (hadTable)
		Compiler::CreateCPUBindingTable();
}

TEST(CPUDebugEffect, MessagesReachTheHostScene)
{
	SWorld	w;
	w.Setup({ 0, 0, 0 }, { 0.0f }, 0.1f);
	// Lanes 0 and 2 are false and lane 1 is true. The hook has to receive this view as it is, so
	// picking out the lanes is left to the host.
	const s32	condition[3] = { 0, -1, 0 };
	TStridedMemoryView<const s32>	cond(condition, 3);
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::DebugFunctionEntries();
	for (u32 level = 0; level < 4; ++level)
	{
		// The slots are condition, message ID and context. IDs run from -7 to -10, and being
		// negative they also check that the sign survives a slot whose upper half is garbage.
		void	*slots[3] = { &cond, ValueSlot(-7 - s32(level)), &w.m_Eval };
		CallStub(entries[level], slots, 3, nullptr);
	}
	ASSERT_EQ(w.m_Scene.m_Calls.size(), 4u);
	for (u32 level = 0; level < 4; ++level)
	{
		const CRecordingScene::SCall	&c = w.m_Scene.m_Calls[level];
		EXPECT_EQ(c.m_Hook, "message");
		// The entry's position in the table is the level the host sees: info 0, warning 1, error
		// 2, assert 3.
		EXPECT_EQ(c.m_Level, level);
		EXPECT_EQ(c.m_Int, -7 - s32(level));
		EXPECT_EQ(c.m_Context, &w.m_Eval);
		EXPECT_TRUE(Same(c.m_Views[0], Raw(cond)));
	}
	// Messages do not wait for the draw flag; without a scene, a medium or a
	// context nothing is called.
	w.m_Scene.m_Calls.clear();
	w.m_Collection->SetScene(nullptr);
	void	*slots[3] = { &cond, ValueSlot(1), &w.m_Eval };
	CallStub(entries[0], slots, 3, nullptr);
	// The scene is put back so that the next two calls stay silent because of the missing medium
	// or context, not because of a missing scene.
	w.m_Collection->SetScene(&w.m_Scene);
	CParticleEvaluationContext	noMedium;
	slots[2] = &noMedium;
	CallStub(entries[1], slots, 3, nullptr);
	slots[2] = nullptr;
	CallStub(entries[2], slots, 3, nullptr);
	// One check covers all three calls, since the list was cleared before the first of them.
	EXPECT_TRUE(w.m_Scene.m_Calls.empty());
}

TEST(CPUDebugEffect, DrawsFollowTheDebugDrawFlag)
{
	SWorld	w;
	w.Setup({ 0, 0 }, { 0.0f }, 0.1f);
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::DebugFunctionEntries();
	CParticleContextScene	*scene = &w.m_Eval.m_SceneContext;
	// enabled: -1 or 0, stored whole.
	struct SEnabled { CParticleContextScene *m_Scene; bool m_Flag; s32 m_Expected; };
	CParticleContextScene	noScene;
	// The flag is off, then on, then on with a context that was not set up, then on with no
	// context. The last two must answer 0 despite the flag.
	const SEnabled	enabledCases[] = { { scene, false, 0 }, { scene, true, -1 }, { &noScene, true, 0 }, { nullptr, true, 0 } };
	for (const SEnabled &c : enabledCases)
	{
		w.m_Scene.SetDebugDrawEnabled(c.m_Flag);
		// The second element guards against a write wider than four bytes. The first shows a
		// narrower one: storing just one byte of true over 99 would give 255, not -1.
		s32		result[2] = { 99, 99 };
		void	*slots[1] = { c.m_Scene };
		CallStub(entries[4], slots, 1, result);
		EXPECT_EQ(result[0], c.m_Expected);
		EXPECT_EQ(result[1], 99);
	}

	const s32	condition[2] = { -1, -1 };
	const float	values[8] = {};
	const float	positions[6] = {}, sizes[2] = {}, colors[8] = {}, offsets[4] = {};
	TStridedMemoryView<const s32>	cond(condition, 2);
	// The stride of 16 leaves room for the widest value, four components, so one view can serve
	// all eight value types.
	TStridedMemoryView<const u8>	value(reinterpret_cast<const u8*>(values), 2, 16);
	// The strides 12, 0, 16 and 8 all differ, so swapped arguments would show in the recorded
	// views. The size view has a single element with stride 0.
	TStridedMemoryView<const float>	pos(positions, 2, 12), size(sizes, 1, 0), color(colors, 2, 16), offset(offsets, 2, 8);
	// Type IDs expected from entries 5 to 12 in order: float to float4 give 31 to 34, int to int4
	// give 25 to 28. Entry 9, the int draw, is k = 4 and must report 25.
	const u32	types[8] = { 31, 32, 33, 34, 25, 26, 27, 28 };
	for (bool flag : { false, true })
	{
		w.m_Scene.SetDebugDrawEnabled(flag);
		w.m_Scene.m_Calls.clear();
		for (u32 k = 0; k < 8; ++k)
		{
			void	*slots[8] = { &cond, &value, &pos, &size, &color, &offset, ValueSlot(2), scene };
			CallStub(entries[5 + k], slots, 8, nullptr);
		}
		void	*lineSlots[6] = { &cond, &pos, &pos, &color, &color, scene };
		CallStub(entries[13], lineSlots, 6, nullptr);
		if (!flag)
		{
			EXPECT_TRUE(w.m_Scene.m_Calls.empty());
			continue;
		}
		// Eight value draws followed by one line draw, which is why the line is read from index 8
		// below.
		ASSERT_EQ(w.m_Scene.m_Calls.size(), 9u);
		for (u32 k = 0; k < 8; ++k)
		{
			const CRecordingScene::SCall	&c = w.m_Scene.m_Calls[k];
			EXPECT_EQ(c.m_Hook, "value");
			EXPECT_EQ(c.m_Type, types[k]) << entries[5 + k].m_Name;
			EXPECT_EQ(c.m_Int, 2);
			const SView	expected[6] = { Raw(cond), Raw(value), Raw(pos), Raw(size), Raw(color), Raw(offset) };
			for (u32 v = 0; v < 6; ++v)
				EXPECT_TRUE(Same(c.m_Views[v], expected[v])) << k << " view " << v;
		}
		const CRecordingScene::SCall	&line = w.m_Scene.m_Calls[8];
		EXPECT_EQ(line.m_Hook, "line");
		const SView	expected[5] = { Raw(cond), Raw(pos), Raw(pos), Raw(color), Raw(color) };
		for (u32 v = 0; v < 5; ++v)
			EXPECT_TRUE(Same(line.m_Views[v], expected[v])) << "line view " << v;
	}

	// A host keeping the base hooks: draws and messages change nothing, the
	// flag still answers debug.enabled.
	IParticleScene	plain;
	// Cleared because the pass with the flag on left nine calls, and the final check needs an
	// empty recorder to show that the replaced scene is no longer called.
	w.m_Scene.m_Calls.clear();
	w.m_Collection->SetScene(&plain);
	w.Setup({ 0, 0 }, { 0.0f }, 0.1f);
	for (bool flag : { true, false })
	{
		plain.SetDebugDrawEnabled(flag);
		void	*slots[8] = { &cond, &value, &pos, &size, &color, &offset, ValueSlot(2), scene };
		for (u32 k = 0; k < 8; ++k)
			CallStub(entries[5 + k], slots, 8, nullptr);
		void	*messageSlots[3] = { &cond, ValueSlot(3), &w.m_Eval };
		CallStub(entries[3], messageSlots, 3, nullptr);
		s32		result = 99;
		void	*enabledSlots[1] = { scene };
		CallStub(entries[4], enabledSlots, 1, &result);
		EXPECT_EQ(result, flag ? -1 : 0);
	}
	EXPECT_TRUE(w.m_Scene.m_Calls.empty());
}

// The evaluation context's lanes, time window and step, the collection's
// rows and transform records, and the default instance outside the table.
TEST(CPUDebugEffect, EffectFunctionsReadTheEvaluatedInstances)
{
	SWorld	w;
	ASSERT_TRUE(w.m_Grown);
	// The two transforms differ in both rotation and position, so a lane's result tells which end
	// of the step it was read from. The record holds the addresses of these locals, which must
	// therefore outlive the reads below.
	const CFloat4x4	current = Transform(0.0f, CFloat3(1.0f, 2.0f, 3.0f));
	const CFloat4x4	previous = Transform(1.5707964f, CFloat3(5.0f, 6.0f, 7.0f));
	const CFloat3	velocity(1.0f, 0.0f, 0.0f), prevVelocity(3.0f, 0.0f, 0.0f);
	SEffectInstanceTransforms	record;
	record.m_Transforms = &current;
	record.m_PrevTransforms = &previous;
	record.m_Velocity = &velocity;
	record.m_PrevVelocity = &prevVelocity;
	// Each row's state sets a different bit: 0x80 answers isRunning, 0x01 isRenderingEnabled and
	// 0x04 isTeleporting. A mixed-up bit would move a true result to another lane.
	w.Row(0, 0x80, 4.0f, 0.5f, 41);
	w.m_Collection->EffectData().SetTransforms(0, record);
	w.Row(1, 0x01, 2.0f, -0.25f, 42);		// no transform record
	w.m_Collection->EffectData().ReadGeneration().StoreState(7, 0x04);
	// Lanes: row 0 at the end and at the start of the window, row 1, a row
	// with nothing but its state, past the table, the invalid ID.
	w.Setup({ 0, 0, 1, 7, 1000000, kInvalid }, { 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, 0.5f);
	// An end value is the time left to the end of the step. Row 0 has age 4, read as 4 at end 0
	// and as 3.5 at end 0.5; row 1 gives 2 - 0.5 = 1.5. Row 7 would reach -0.5 but is expected to
	// stop at 0. With a step of 0.5, lane 1 lies a full step back and reads the previous
	// transform.
	CParticleContext	*ctx = &w.m_Eval.m_ParticleContext;
	struct SCase { const char *m_Name; u32 m_Components; std::vector<float> m_Expected; };
	// Only a marker in the expected tables, since the real pattern is a NaN and could not be
	// compared as a float. The loop below turns it into a check of the bits.
	const float	t = -1.0f;	// all bits set
	const SCase	cases[] =
	{
		{ "effect.isRenderingEnabled_pCtxI", 1, { 0, 0, t, 0, 0, 0 } },
		{ "effect.isRunning_pCtxI", 1, { t, t, 0, 0, 0, 0 } },
		{ "effect.isTeleporting_pCtxI", 1, { 0, 0, 0, t, 0, 0 } },
		{ "effect.age_pCtxI", 1, { 4.0f, 3.5f, 1.5f, 0, 0, 0 } },
		{ "effect.timeScale_pCtxI", 1, { 1, 1, 1, 1, 1, 1 } },
		{ "effect.lodBias_pCtxI", 1, { 0.5f, 0.5f, -0.25f, 0, 0, 0 } },
		{ "effect.position_pCtxI", 3, { 1, 2, 3, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
		{ "effect.velocity_pCtxI", 3, { 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
		// The previous transform turns x to y: so does the blended orientation at m = 1.
		{ "effect.axisRight_pCtxI", 3, { 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0 } },
		{ "effect.scale_pCtxI", 3, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
	};
	for (const SCase &c : cases)
	{
		const std::vector<float>	out = RunEffect(c.m_Name, ctx, 6, c.m_Components);
		ASSERT_EQ(out.size(), c.m_Expected.size()) << c.m_Name;
		for (u32 i = 0; i < out.size(); ++i)
		{
			// The name test limits the bit comparison to the boolean functions; the other results
			// are compared as numbers with a small tolerance.
			if (c.m_Components == 1 && c.m_Expected[i] == t && strstr(c.m_Name, ".is") != nullptr)
				EXPECT_EQ(Bits(out[i]), -1) << c.m_Name << " lane " << i;
			else
				EXPECT_NEAR(out[i], c.m_Expected[i], 1e-6f) << c.m_Name << " element " << i;
		}
	}
	const std::vector<float>	ids = RunEffect("effect.uniqueId_pCtxI", ctx, 6, 1);
	// Row 7 was given a state but no ID and still reads -1, the same answer as the two lanes
	// outside the table.
	const s32	expectedIDs[6] = { 41, 41, 42, -1, -1, -1 };
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(Bits(ids[i]), expectedIDs[i]) << i;
	const std::vector<float>	q = RunEffect("effect.orientation_pCtxI", ctx, 6, 4);
	// A quarter turn about z is the quaternion (0, 0, sin 45°, cos 45°), and both of those are the
	// square root of 0.5. Only lane 1 sees it; the others read the identity.
	const float	h = std::sqrt(0.5f);
	const float	expectedQ[2][4] = { { 0, 0, 0, 1 }, { 0, 0, h, h } };
	for (u32 i = 0; i < 6; ++i)
		for (u32 k = 0; k < 4; ++k)
			EXPECT_NEAR(q[i * 4 + k], expectedQ[i == 1 ? 1 : 0][k], 1e-6f) << i << " " << k;

	// One instance for every lane: position fills the current translation.
	w.Setup({ 0, 0, 0 }, { 0.5f }, 0.5f);
	// The end value 0.5 gave (5, 6, 7) in the mixed lanes above. With one instance in all lanes
	// the answer is (1, 2, 3) regardless, so the position is not blended in this case.
	const std::vector<float>	p = RunEffect("effect.position_pCtxI", ctx, 3, 3);
	EXPECT_EQ(p, (std::vector<float>{ 1, 2, 3, 1, 2, 3, 1, 2, 3 }));
	// Without a context, the default instance.
	const std::vector<float>	none = RunEffect("effect.uniqueId_pCtxI", nullptr, 2, 1);
	EXPECT_EQ(Bits(none[0]), -1);
	EXPECT_EQ(Bits(none[1]), -1);
}

TEST(CPUDebugEffect, LODBiasRangeIsCachedPerEvaluation)
{
	SWorld	w;
	w.Row(0, 0x80, 0.0f, 0.5f, 1);
	w.Row(1, 0x80, 0.0f, -0.25f, 2);
	w.Row(2, 0x80, 0.0f, 0.75f, 3);
	CParticleContext	*ctx = &w.m_Eval.m_ParticleContext;
	// Repeated IDs do not affect the range: the biases in use are 0.5, -0.25 and 0.75, whose
	// extremes are -0.25 and 0.75.
	w.Setup({ 0, 0, 1, 2, 2 }, { 0.0f }, 0.1f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMax(ctx), 0.75f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMin(ctx), -0.25f);
	// The first answer stays for the evaluation, whatever changes.
	w.m_Collection->EffectData().ReadGeneration().m_LODBiases[1] = -0.9f;
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMin(ctx), -0.25f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMax(ctx), 0.75f);
	// The next evaluation asks again; one instance gives its own bias.
	w.Setup({ 1, 2 }, { 0.0f }, 0.1f);
	// The changed bias of row 1 appears only now, because Setup ended the evaluation that held the
	// earlier answer.
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMin(ctx), -0.9f);
	w.Setup({ 2, 2 }, { 0.0f }, 0.1f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMin(ctx), 0.75f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMax(ctx), 0.75f);
	// An empty range, and no context at all.
	w.Setup({}, { 0.0f }, 0.1f);
	// With nothing to search the range comes back inverted, the minimum 1 above the maximum -1. A
	// missing context gives the same pair.
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMin(ctx), 1.0f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMax(ctx), -1.0f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMin(nullptr), 1.0f);
	EXPECT_FLOAT_EQ(CPUFn::_FnEffectLodBiasMax(nullptr), -1.0f);
	// Through the stub: one float stored whole.
	w.Setup({ 0 }, { 0.0f }, 0.1f);
	const CPUFn::SFunctionEntry	*e = Find(CPUFn::EffectFunctionEntries(), "effect.lodBiasMin_pCtxI");
	ASSERT_NE(e, nullptr);
	// Unlike the entries that write a view, this one takes the context in slot 0 and returns a
	// single float through the result pointer. The second element must stay 9, showing that no
	// more than one float was stored.
	float	result[2] = { 9.0f, 9.0f };
	void	*slots[1] = { ctx };
	CallStub(*e, slots, 1, result);
	EXPECT_EQ(result[0], 0.5f);
	EXPECT_EQ(result[1], 9.0f);
}
