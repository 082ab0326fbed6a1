// The CPU binding table: native implementations of script functions, found by
// the text of their binding key.
//
// A key is [prefix ":"] name, the prefix being empty for free functions
// ("rand_float_float_RandCtx") and the sampler class's type name for sampler
// methods. Keys built from a call (MangleExternalFunctionName) append "_" and
// the type name of every argument, so one key names one overload.
//
// The table exists while the compiler library is up (its start-up creates it
// with 4096 slots). Registrations and removals happen during start-up and
// shutdown on one thread; lookups (linking programs, folding pure calls) read
// it without a lock.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"

#include "cp_ir_module.h"

namespace Flarewisp
{
	namespace Compiler
	{
		// How the VM (and compile-time folding) calls a binding: the argument
		// slots, their number, the binding's m_Function and the result storage
		// (null when the result travels through a view or there is none). The
		// slots hold, in order: the result view when the function writes its
		// result through one, the bound object when the call is on one, then one
		// slot per declared argument: a pointer to an SCPUStreamView for a
		// stream argument, the value itself in the low 4 bytes for values of at
		// most 4 bytes, a pointer to the value for larger ones, the object
		// pointer for class-typed ones.
		typedef void	(*FCPUCallStub)(void *const *slots, u32 count, void *function, void *result);

		// The record a stream slot points at, laid out as TStridedMemoryView:
		// first element, element count, stride in bytes (0: element 0 for
		// every lane).
		struct SCPUStreamView
		{
			void	*m_Data = nullptr;
			u32		m_Count = 0;
			u32		m_Stride = 0;
		};
		static_assert(sizeof(SCPUStreamView) == sizeof(TStridedMemoryView<u8>));

		// How a native function takes one slot of its call, as its stub reads
		// it: a value held in the slot, a pointer to a value, a pointer to a
		// stream view, or an object (a context, a sampler, a bound object)
		// whose pointer the slot holds. A binding lists them so that a call
		// that passes other slots (a stored program changed on disk) is refused
		// when the program links, instead of its stub reading a value as a
		// pointer.
		enum ECallSlotKind : u32 { CallSlot_Value = 0, CallSlot_Address = 1, CallSlot_View = 2, CallSlot_Object = 3 };
		// A slot list: the count in bits 0-4, then two bits a slot, slot 0
		// first. kUncheckedCallSlots: the binding does not say (or takes more
		// slots than a list holds), and nothing is checked.
		constexpr u64	kUncheckedCallSlots = ~0ull;
		constexpr u32	kMaxListedCallSlots = 29;
		constexpr u64	AddCallSlot(u64 slots, u32 kind)
		{
			const u64	n = slots & 31u;
			return slots == kUncheckedCallSlots || n >= kMaxListedCallSlots ? kUncheckedCallSlots : ((slots & ~31ull) | (u64(kind & 3u) << (5 + 2 * n)) | (n + 1));
		}

		struct SCPUBinding
		{
			// The adapter the VM calls (an FCPUCallStub): it unpacks the slots and
			// calls the native function m_Function.
			void	*m_CallStub = nullptr;
			void	*m_Function = nullptr;
			s32		m_Word = -1;		// -1 when the registering table does not use it
			u64		m_Slots = kUncheckedCallSlots;	// what m_Function takes, slot by slot
		};

		// A key text: NUL-terminated in the inline buffer when shorter than 256
		// bytes, else in the string. View() points to whichever holds it.
		struct SCPUBindingKey : public CNonCopyable
		{
			static constexpr u32	kInlineSize = 256;

			char		m_Inline[kInlineSize];
			CString		m_Long;
			CStringView	m_View;

			SCPUBindingKey() { m_Inline[0] = '\0'; }
			CStringView	View() const { return m_View; }
		};

		// What a call contributes to its key: the prefix (id 0 for none), the
		// function name and the arguments, whose type names are appended.
		struct SExternalCallKey
		{
			CStringId									m_Prefix;
			CStringId									m_Name;
			TMemoryView<const SCompilerIRExternalArg>	m_Arguments;
		};

		// Binds the key (prefix ":" name, or the name alone for an empty prefix).
		// False, the table unchanged, when the key is already bound (the first
		// binding stays), when memory runs out or while the table does not exist.
		bool	RegisterCPUFunction(CStringView prefix, CStringView name, const SCPUBinding &binding);

		// Removes the key when it is bound to exactly this binding (same stub and
		// function), so a library withdraws only what it registered and can
		// register it again. False, the table unchanged, otherwise.
		bool	UnregisterCPUFunction(CStringView prefix, CStringView name, const SCPUBinding &binding);

		// The binding of the key. On a miss logs "Script link [CPU] : FAILED
		// LINKING "<key>"" (error level, class "Compiler") and returns false.
		bool	FindCPUBinding(CStringView key, SCPUBinding &outBinding);

		// Writes the key of a call into `outKey`. The text stays in the inline
		// buffer below 256 bytes; a longer one goes to the string. Always true,
		// unless memory for a long key runs out (the view is then empty).
		bool	MangleExternalFunctionName(SCPUBindingKey &outKey, const SExternalCallKey &call);

		// The object type of a key's calls: its prefix, the text before the
		// first ":" ("samplerShape" of "samplerShape:sample_float3_RandCtx");
		// empty for a key without one (a free function).
		CStringView	BindingKeyPrefix(CStringView key);
		// The type names of a key's last `count` arguments, in order, into
		// `outTypes`: a key built from a call ends with one "_" and one type
		// name (which holds no "_") per argument. False when the key has fewer
		// than `count` of them after its name.
		bool	BindingKeyArgumentTypes(CStringView key, u32 count, CStringView *outTypes);

		// Start-up and shutdown of the table: creates it with 4096 empty slots
		// (false when it cannot be allocated; true when it exists already) and
		// destroys it with every key.
		bool	CreateCPUBindingTable();
		void	DestroyCPUBindingTable();
		bool	CPUBindingTableExists();
		u32		CPUBindingCount();
		u32		CPUBindingCapacity();
	}
}
