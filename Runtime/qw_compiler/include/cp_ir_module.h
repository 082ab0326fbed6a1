// CCompilerIR: one compiled effect-script module in intermediate form, the
// object that travels from the front ends to the back ends.
//
// It holds the external variables the code reads and writes, the constant
// pool, the external (native) functions the code calls, one IR function until
// it is encoded and the IR bytecode afterwards, the register counts the back
// end needs, and its own message stream behind a lock (the only part shared
// between threads).
//
// Constants are 32-byte entries, the value repeated over eight 32-bit lanes
// (x x x x..., x y x y..., x y z x y z x y, x y z w x y z w), in storage
// aligned to 64 bytes, so the VM loads any constant as a full vector. The pool
// is untyped: equal bit patterns of different types share one entry, and a
// constant register carries the type.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_locks.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

#include "cp_message_stream.h"
#include "cp_value_types.h"
#include "cp_ir_function.h"

namespace Flarewisp
{
	class CCompilerASTContext;

	// The declared value range of an external: opaque to the module, read by
	// the range analysis. All zero means no information.
	struct alignas(16) SCompilerIRExternalRange
	{
		u8		m_Bytes[64] = {};
	};

	class CCompilerIRExternalsDef
	{
	public:
		struct SExternal
		{
			CStringId	m_Name;
			u32			m_OwnerIndex = kInvalidIndex;	// the creating front end's own index
			CStringId	m_TypeName;						// "float3", or a class name
			s32			m_Type = BaseType_Void;
			u32			m_Size = 0;
			u32			m_MetaType = 0;					// Compiler::IR::EMetaType
			u32			m_Restrictions = 0;				// bit 0 may not be read, bit 1 may not be written
			u32			m_LocationWord = 0;
			u32			m_Access = 0;					// bit 0 read, bit 1 written; bits 2-3 the creator's
			u64			m_Value = 0;					// the declaring symbol's value pointer
			u32			m_InitialValue = kInvalidIndex;	// constant index
		};

		u32			Count() const { return m_Externals.Count(); }
		SExternal	&operator[](u32 i) { return m_Externals[i]; }
		const SExternal	&operator[](u32 i) const { return m_Externals[i]; }
		SCompilerIRExternalRange		&RangeAt(u32 i) { return m_Ranges[i]; }
		const SCompilerIRExternalRange	&RangeAt(u32 i) const { return m_Ranges[i]; }
		TMemoryView<const SExternal>	Externals() const { return m_Externals.View(); }
		u32			Capacity() const { return m_Externals.Capacity(); }

		// Indices, or kInvalidIndex when the arrays cannot grow.
		u32			AddExternal();
		u32			Append(const SExternal &external, const SCompilerIRExternalRange &range);
		void		RemoveAt(u32 index);
		bool		Reserve(u32 count);
		void		Clear();
		bool		CopyFrom(const CCompilerIRExternalsDef &other);

	private:
		TArray<SExternal>					m_Externals;
		TArray<SCompilerIRExternalRange>	m_Ranges;
	};

	// One argument of an external function.
	struct SCompilerIRExternalArg
	{
		s32			m_Type = BaseType_Void;		// of its register
		CStringId	m_TypeName;
		u32			m_Flags = 0;				// bit 2: accepts an Instance or Stream register
		u32			m_Word = 0;
	};

	// An external (native) function that calls refer to by index.
	struct SCompilerIRExternalFunction
	{
		enum : u32
		{
			Flag_Pure = 1u << 2,		// may be evaluated at compile time on constant arguments
			Flag_ReadsOnly = 1u << 3,	// only reads its bound external
		};

		CStringId							m_Name;
		u32									m_External = kInvalidIndex;	// bound external, or none
		s32									m_ReturnType = BaseType_Void;	// 0: no result
		TSmallArray<SCompilerIRExternalArg, 4>	m_Arguments;
		u32									m_Flags = 0;
		u32									m_Words[2] = {};
		u8									m_Used = 0;
		void								*m_Callbacks[4] = {};

		SCompilerIRExternalFunction() = default;
		SCompilerIRExternalFunction(SCompilerIRExternalFunction &&) = default;
		SCompilerIRExternalFunction	&operator=(SCompilerIRExternalFunction &&) = default;
		SCompilerIRExternalFunction(const SCompilerIRExternalFunction &) = delete;
		SCompilerIRExternalFunction	&operator=(const SCompilerIRExternalFunction &) = delete;

		bool	CopyFrom(const SCompilerIRExternalFunction &other);
	};

	// A constant pool entry: the value repeated over eight lanes.
	struct alignas(32) SCompilerIRConstant
	{
		u32		m_Lanes[8];
	};
	static_assert(sizeof(SCompilerIRConstant) == 32);

	// Hash index over a constant pool that the owner keeps: open addressing on
	// the entries' first 16 bytes, storing pool indices. It answers exactly
	// what a scan from the start answers (the first equal entry), catches up
	// by itself with entries appended since the last lookup, and must be
	// Reset when entries are rewritten or removed. Small pools are scanned
	// without a table; a table that cannot be allocated falls back to a scan.
	class CCompilerIRConstantIndex
	{
	public:
		CCompilerIRConstantIndex() = default;
		~CCompilerIRConstantIndex();
		CCompilerIRConstantIndex(const CCompilerIRConstantIndex &) = delete;
		CCompilerIRConstantIndex	&operator=(const CCompilerIRConstantIndex &) = delete;

		// Index of the first of `pool[0, count)` whose first 16 bytes equal
		// those of `entry`, or kInvalidIndex.
		u32		Find(const SCompilerIRConstant *pool, u32 count, const SCompilerIRConstant &entry);
		// The pool was rewritten: forget everything, rebuilt on the next Find.
		void	Reset() { m_Indexed = 0; m_Used = 0; m_Stale = true; }

		static constexpr u32	kScanBelow = 32;	// pools this small are scanned

	private:
		bool	_Rebuild(u32 count);
		void	_CatchUp(const SCompilerIRConstant *pool, u32 count);

		u32		*m_Slots = nullptr;		// pool index per slot, kInvalidIndex when free
		u32		m_Mask = 0;				// slot count - 1 (a power of two), 0 without a table
		u32		m_Used = 0;				// occupied slots
		u32		m_Indexed = 0;			// pool entries seen so far
		bool	m_Stale = false;		// slots hold indices of a previous pool
	};

	class CCompilerIR;
	typedef TRefPtr<CCompilerIR>	PCompilerIR;
	struct SIROptimizerOptions;

	class CCompilerIR : public CRefCountedObject
	{
	public:
		typedef SCompilerIRExternalFunction	SExternalFunction;
		typedef SCompilerIRExternalArg		SExternalArg;

		static constexpr u32	kConstantAlignment = 64;
		static constexpr u32	kMaxConstantIndex = 0x1FFFFF;

		CCompilerIR() = default;
		~CCompilerIR() override;

		// An empty module; null when out of memory.
		static PCompilerIR	Create();
		// A module with copies of the externals, functions and constants, sharing
		// the function. Null only when the module cannot be allocated.
		static PCompilerIR	CreateFromExternals(const CCompilerIRExternalsDef &externals,
												TMemoryView<const SExternalFunction> functions,
												TMemoryView<const SCompilerIRConstant> constants,
												const Compiler::IR::PFunction &function);
		// Lowers a typed, pruned syntax tree into a new module's function and
		// consumes the context (allocated with Mem::New). Null for a null
		// context or one without a type library; build errors are in the
		// module's messages. A context holding errors is not lowered: its
		// errors are copied to the module, which has no function.
		static PCompilerIR	CreateFromAST(CCompilerASTContext *context, bool dumpRegisterCounts);
		// Deep copy (the function is cloned); null when out of memory.
		static PCompilerIR	Clone(const CCompilerIR &source);

		// No bytecode, and no function or an empty one.
		bool		Empty() const;

		//--------------------------------------------------------------------------
		// Messages, under the module's lock. Texts never act as formats.

		bool		HasErrors() const;
		void		ReportError(u32 code, const CString &text);
		void		ReportErrorAt(u32 code, const SCompilerLocation &location, const CString &text);
		void		ReportMessageAt(u32 code, u32 severityClass, const SCompilerLocation &location, const CString &text);
		void		ReportErrorKindAt(u32 code, u32 kind, const SCompilerLocation &location, const CString &text);
		// The empty-text error of a kind (out of memory, internal).
		void		ReportGenericError(u32 kind);
		void		CopyMessagesTo(CCompilerMessageStream &stream) const;
		void		AssignMessagesTo(CCompilerMessageStream &stream) const;
		void		ClearMessages();
		void		SetMessageLevels(const SCompilerMessageLevels *levels);

		//--------------------------------------------------------------------------
		// Constants and external functions.

		// A constant register (index | (type + 1) << 24), or the invalid register.
		Compiler::IR::CRegID	FindOrAddConstant(s32 type, const void *value, u32 size);
		// Bool types given one byte per lane (0 or 1), as masks.
		static Compiler::IR::CRegID	FindOrAddTypedConstant(const PCompilerIR &ir, s32 type, const void *value, u32 size);
		// Plain index of a ready entry (matched on its first 16 bytes), or kInvalidIndex.
		u32			FindOrAddRawConstant(const SCompilerIRConstant &entry);
		u32			ConstantCount() const { return m_ConstantCount; }
		// Drops every entry (the storage stays for the next fill).
		void		ClearConstants() { m_ConstantCount = 0; m_ConstantIndex.Reset(); }
		const SCompilerIRConstant	*Constants() const { return m_Constants; }
		TMemoryView<const SCompilerIRConstant>	ConstantsView() const { return TMemoryView<const SCompilerIRConstant>(m_Constants, m_ConstantCount); }

		// Index of the first record with the same name, bound external, return
		// type and argument types in order; kInvalidIndex when there is none.
		u32			FindExternalFunction(const SExternalFunction &function) const;
		u32			FindExternalFunction(CStringId name, u32 external, s32 returnType, TStridedMemoryView<const SExternalArg> arguments) const;
		u32			AddExternalFunction(const SExternalFunction &function);
		// Appends a record whatever the others hold: the name, bound external
		// (kInvalidIndex for none), flags, return type and binding word
		// (first word) as given, a copy of the arguments, everything else
		// zero. Its index, or kInvalidIndex (nothing appended) when out of
		// memory.
		u32			DeclareExternalFunction(CStringId name, u32 external, u32 flags, s32 returnType,
											const SExternalArg *arguments, u32 argumentCount, u32 binding);
		// The record matching as FindExternalFunction does, or a new one with
		// these values, a copy of the arguments and the 32 bytes of
		// `functionData` (the callback slots; null for none) appended. When the
		// arguments cannot be stored the new record is removed again and the
		// result is kInvalidIndex.
		u32			FindOrAddExternalFunction(CStringId name, u32 external, s32 returnType, TStridedMemoryView<const SExternalArg> arguments,
											  u32 flags, const void *functionData, u32 word0, u32 word1);
		TMemoryView<const SExternalFunction>	ExternalFunctions() const { return m_ExternalFunctions.View(); }
		TArray<SExternalFunction>				&ExternalFunctionsArray() { return m_ExternalFunctions; }

		//--------------------------------------------------------------------------
		// Externals.

		CCompilerIRExternalsDef			&Externals() { return m_Externals; }
		const CCompilerIRExternalsDef	&Externals() const { return m_Externals; }
		const CCompilerIRExternalsDef	&StrippedExternals() const { return m_StrippedExternals; }

		void		UpdateExternalsUsage();
		bool		StripUnusedExternals();
		bool		RemapExternals(const TArray<u32> &externalsMap, const TArray<u32> &functionsMap);
		bool		StripUnusedConstants();

		//--------------------------------------------------------------------------
		// Function and bytecode.

		const Compiler::IR::PFunction	&Function() const { return m_Function; }
		void		SetFunction(const Compiler::IR::PFunction &function) { m_Function = function; }
		TMemoryView<const u8>	Bytecode() const { return m_Bytecode.View(); }
		TArray<u8>				&BytecodeArray() { return m_Bytecode; }
		const u32	*RegisterCounts() const { return m_RegisterCounts; }
		u32			*RegisterCounts() { return m_RegisterCounts; }

		// Encodes the function into the bytecode and drops the function. Always
		// true: a failure is error 500 in the message stream (plus out of memory
		// when the bytecode could not grow), and the module is then empty.
		bool		EncodeBytecode();

		// Runs the optimizer stages the option bits select over the function,
		// pass after pass until a pass changes nothing (at most 16), then
		// commits the register counts and refreshes the externals' usage.
		// Options 0 only commit. With `dumpStatistics` the before/after table
		// is logged; `outPasses` (optional) receives the number of passes run.
		// Always true; stage failures are in the messages.
		bool		Optimize(const SIROptimizerOptions &options, bool dumpStatistics, u32 *outPasses = nullptr);

		// Bytes held: the module's own arrays to the first counter, the stripped
		// externals, the bytecode and the function to the second.
		void		AddMemoryFootprint(u64 &first, u64 &second) const;

	private:
		bool		_GrowConstants();
		void		_ApplyExternalMaps(const u32 *externalsMap, const u32 *functionsMap);

		CCompilerIRExternalsDef		m_Externals;
		CCompilerIRExternalsDef		m_StrippedExternals;
		TArray<u8>					m_Bytecode;
		SCompilerIRConstant			*m_Constants = nullptr;
		u32							m_ConstantCount = 0;
		u32							m_ConstantCapacity = 0;
		CCompilerIRConstantIndex	m_ConstantIndex;
		u32							m_RegisterCounts[Compiler::IR::MetaType_Count] = {};
		TArray<SExternalFunction>	m_ExternalFunctions;
		Compiler::IR::PFunction		m_Function;
		mutable CCriticalSection	m_Lock;
		CCompilerMessageStream		m_Messages;
	};
}
