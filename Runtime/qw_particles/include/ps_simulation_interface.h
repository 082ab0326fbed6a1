// Simulation interfaces: functions whose body the host supplies at run time
// while effects call them from their node graphs. In the effect sources an
// interface is a node graph (a template marked as a simulation interface)
// whose exported inputs and outputs give the signature; at run time the host
// describes the same signature with an SSimulationInterfaceDefinition and
// registers it with the CSimulationInterfaceMapper under the effect file's
// path and the graph's name.
//
// The graph front end asks the mapper (Find) for a template's definition and
// emits a call of FunctionName(definition, 0) in place of the template body:
// the inputs in order (inputs of type auto are left out), then one context
// argument per context flag in bit order (SceneContext, ParticleContextI,
// RandContext, ParticleContextS, the int -1). A definition with a handle type
// returns a handle that getter FunctionName(definition, i + 1) reads output i
// from; without one the call's value is the single output. An output whose
// m_DctzBacktrackId names an input reads the input's value when that input,
// a bool, is false.
//
// DeclareFunctions declares every registered interface in a compiler
// context (the particle compiler context runs it last): the main function
// "_qwsi_<name>" with its inputs and context arguments, and one getter
// "_qwsi_<name>_get<output>" per output when there is a handle; spaces in the
// names become underscores.
//
// Every change of the table is announced on the change chain after the
// mapper's lock is released (the shared compiler context listens).
// Registration, removal and Find are thread-safe; a definition Find returns
// stays valid until the next change.
#pragma once

#include "ps_nodegraph_types.h"

#include "kr_callback_chain.h"
#include "kr_containers_array.h"
#include "kr_string.h"
#include "kr_string_unicode.h"

#include <pthread.h>

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CParticleNodeTemplate;
	struct SCompilerEnvironment;

	namespace HBO
	{
		class CContext;
	}

	struct SSimulationInterfaceDefinition
	{
		enum EContextFlags : u32
		{
			Context_Scene = 1u << 0,
			Context_ParticleI = 1u << 1,
			Context_Rand = 1u << 2,
			Context_ParticleS = 1u << 3,
			Context_ExtraInt = 1u << 4,		// an int argument -1
		};

		static constexpr u32	kMaxOutputs = 65535;

		// Moved unchanged into the declared overloads: the compiler's hook
		// pairs (fold and expansion, range callback and fixed range).
		struct SNativeBinding
		{
			void	*m_Words[2] = {};
		};

		struct SInput
		{
			CString					m_Name;
			Nodegraph::EDataType	m_Type = Nodegraph::DataType_Auto;	// auto accepts any type
			u32						m_ArgFlags = 0;		// the compiler's parameter flags
			u32						m_MetaData = 0;		// coordinate meta word

			SInput() = default;
			explicit SInput(const CString &name) : m_Name(name) {}
			SInput(const CString &name, Nodegraph::EDataType type, u32 argFlags = 0, u32 metaData = 0)
			:	m_Name(name), m_Type(type), m_ArgFlags(argFlags), m_MetaData(metaData) {}
		};

		struct SOutput
		{
			enum : u32
			{
				Flag_VaryingResult = 1u << 2,		// the getter keeps the handle's rate
			};

			CString					m_Name;
			Nodegraph::EDataType	m_Type = Nodegraph::DataType_Auto;
			u32						m_Flags = 0;
			u32						m_MetaData = 0;
			s32						m_DctzBacktrackId = -1;	// a gating input, or -1
			SNativeBinding			m_NativeBindings[2];

			SOutput() = default;
			SOutput(const CString &name, Nodegraph::EDataType type, u32 flags = 0, u32 metaData = 0)
			:	m_Name(name), m_Type(type), m_Flags(flags), m_MetaData(metaData) {}
		};

		CString					m_Name;
		u32						m_Attributes = 0;			// the main overload's call flags; bit 5 also marks the getters' handle argument
		u32						m_ContextFlags = 0;			// EContextFlags
		u32						m_Attributes2 = 0;			// every overload's second call word
		Nodegraph::EDataType	m_HandleType = Nodegraph::DataType_Auto;	// auto: no handle
		SNativeBinding			m_NativeBindings[2];
		TArray<SInput>			m_Inputs;
		TArray<SOutput>			m_Outputs;

		SSimulationInterfaceDefinition() = default;
		SSimulationInterfaceDefinition(const CString &name, u32 attributes, Nodegraph::EDataType handleType, u32 contextFlags)
		:	m_Name(name), m_Attributes(attributes), m_ContextFlags(contextFlags), m_HandleType(handleType) {}
		SSimulationInterfaceDefinition(const SSimulationInterfaceDefinition &other) { CopyFrom(other); }
		SSimulationInterfaceDefinition(SSimulationInterfaceDefinition &&other) = default;
		SSimulationInterfaceDefinition	&operator=(const SSimulationInterfaceDefinition &other) { CopyFrom(other); return *this; }
		SSimulationInterfaceDefinition	&operator=(SSimulationInterfaceDefinition &&other) = default;
		// Both arrays copied; false (the arrays emptied) when out of memory.
		bool	CopyFrom(const SSimulationInterfaceDefinition &other);

		bool	HasHandle() const { return m_HandleType != Nodegraph::DataType_Auto; }
		// Reports every broken rule as a failed assertion (a handle exactly
		// when there are two outputs or more, at most kMaxOutputs outputs,
		// backtrack ids inside the inputs, unique input and output names).
		bool	Valid() const;
		// The first input (output) of that exact name, or -1.
		s32		FindInputIndex(CStringView name) const;
		s32		FindOutputIndex(CStringView name) const;
	};

	namespace SimulationInterface
	{
		// "_qwsi_<name>" for 0, "_qwsi_<name>_get<output i - 1>" for i up to the
		// output count, empty past it; spaces become underscores.
		CString	FunctionName(const SSimulationInterfaceDefinition &definition, u32 index);
		// FunctionName decorated with the argument types' long names and the
		// context type names (index 0), or with the handle's long name.
		CString	ImplementationName(const SSimulationInterfaceDefinition &definition, u32 index);
		// "_" + FunctionName decorated with the short type names, "_CX" per
		// context and "_s32x1" for the extra int (index 0), or the handle's.
		CString	SignatureName(const SSimulationInterfaceDefinition &definition, u32 index);
		// Declares the main function and the getters; false when the main
		// function cannot be declared whole (what was filled stays).
		bool	DeclareInCompiler(const SSimulationInterfaceDefinition &definition, SCompilerEnvironment &environment);
	}

	// The registry of simulation-interface definitions, keyed by (effect file
	// path, graph name). Instance() is null unless one is installed: the
	// particles library installs its own from start-up to shutdown.
	class CSimulationInterfaceMapper : public CNonCopyable
	{
	public:
		typedef TCallbackChain<CSimulationInterfaceMapper*>	CChangeChain;

		CSimulationInterfaceMapper();
		~CSimulationInterfaceMapper();

		static CSimulationInterfaceMapper	*Instance();
		// The installed mapper (null removes it); the caller keeps it alive.
		static void							Install(CSimulationInterfaceMapper *mapper);

		CChangeChain	&OnChanged() { return m_OnChanged; }
		// Calls the chain when it has entries.
		void			NotifyChanged() { if (!m_OnChanged.Empty()) m_OnChanged.Broadcast(this); }

		// False for an empty path or name, an invalid definition, a key
		// already registered, or a table that cannot grow.
		bool	Register(const CString &path, const CStringUnicode &name, const SSimulationInterfaceDefinition &definition);
		bool	Unregister(const CString &path, const CStringUnicode &name);
		void	UnregisterAll();
		const SSimulationInterfaceDefinition	*Find(const CString &path, const CStringUnicode &name) const;
		u32		Count() const;

		// Declares every registered interface in table order, under the read
		// lock; true when all succeeded (and for an empty table).
		bool	DeclareFunctions(SCompilerEnvironment &environment) const;

		// The graph's exported inputs and outputs match the definition; every
		// mismatch is reported as a failed assertion.
		static bool	CheckBinding(const CParticleNodeGraph &graph, const SSimulationInterfaceDefinition &definition);
		// Loads the effect file at `path` through `context` (null: the default
		// context; privateContext: a temporary context over its resource
		// manager), finds its graph named `name` and runs CheckBinding.
		static bool	_CheckBindingImpl(const CString &path, const CStringUnicode &name, const SSimulationInterfaceDefinition &definition,
									  HBO::CContext *context, bool privateContext);

	private:
		struct SEntry
		{
			CString							m_Path;
			CStringUnicode					m_Name;
			SSimulationInterfaceDefinition	m_Definition;
		};

		static u32	_Hash(const CString &path, const CStringUnicode &name);
		static bool	_IsFree(const SEntry &entry) { return entry.m_Path.Empty() && entry.m_Name.Empty(); }
		static bool	_IsRemoved(const SEntry &entry) { return _IsFree(entry) && entry.m_Definition.m_ContextFlags == ~0u; }
		// The bucket holding the key, or kInvalidIndex.
		u32			_FindSlot(const CString &path, const CStringUnicode &name) const;
		// The first bucket of the key's probe sequence that is not in use.
		static u32	_FreeSlot(const TArray<SEntry> &entries, u32 hash);
		bool		_GrowIFN();

		CChangeChain		m_OnChanged;
		mutable pthread_rwlock_t	m_Lock;
		TArray<SEntry>		m_Entries;		// 0 or a power of two (at least 32) buckets
		u32					m_UsedCount = 0;
	};

	// The definition registered for the template's interface graph: the
	// effect file the graph lives in (the template's own file when its path
	// is empty) and the template's graph name.
	const SSimulationInterfaceDefinition	*FindSimulationInterface(const CSimulationInterfaceMapper &mapper, const CParticleNodeTemplate *node);
}
