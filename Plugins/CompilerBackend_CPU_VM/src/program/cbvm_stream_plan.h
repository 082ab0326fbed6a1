// The stream plan of a program: where a run may let a varying register live
// in a caller's stream instead of its own storage, so that ld and st copy
// nothing.
//
// A stream range is one value of one register (one slot of the register
// table) that lives in the stream of one external:
//   - load range: from an ld to the last instruction that reads the value;
//     the ld points the register's table entry at the stream instead of
//     copying it;
//   - store range: from the instruction that computes a value an st stores to
//     the last read of that value; the entry points at the stream before the
//     producer runs, which then writes its result straight into the stream,
//     and the st has nothing left to copy.
// When the instruction that next writes the slot also reads it (in place),
// the value is copied into the register's own storage before it instead.
//
// What makes a range: a varying register of a copied 4-, 8-, 12- or 16-byte
// type, read back only with its own type; no call inside the range (a native
// function may reach the streams through its context); no st or stz of the
// range's external inside it (the range's own st excepted), nor an ld of it
// between a producer and its st; no other range over the same external or the
// same slot at the same time; a producer that is neither an ld nor reads its
// own result slot.
//
// Whether a range is taken is decided per run when it starts, from the
// binding (RunPlanned, cbvm_program_run.cpp): a stream of the register's
// element size, 64-byte aligned like register storage, with at least
// kStreamReadSlack bytes readable past its last element (the caller's promise
// in the binding's m_Word) unless nothing but the st reads the value, and for
// a store an external of one element per batch element that st may write.
// Everything else copies as before: every instruction sees the same bytes
// either way. A run cancelled between a producer and its st leaves the
// producer's result in the stream.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include "cbvm_exec.h"

namespace Flarewisp
{
	struct SRuntimeExternal;

	namespace CBVM
	{
		constexpr u32	kMaxStreamRanges = 64;		// one bit each in a run

		enum EStreamStep : u8
		{
			StreamStep_Load = 0,		// at the ld: the entry points at the stream when the binding allows
			StreamStep_Forward,			// before the producer: the entry points at the st's stream when the binding allows
			StreamStep_Stored,			// at the st: nothing to copy when the range was taken
			StreamStep_Materialize,		// before the instruction: the value copied into the register's storage
			StreamStep_Restore,			// after the instruction: the register's storage again
		};

		struct SStreamStep
		{
			u32		m_Instruction;		// index of the instruction in the bytecode
			u8		m_Step;				// EStreamStep
			u8		m_Phase;			// 0 before the instruction, 1 instead of it (ld, st), 2 after it
			u8		m_Range;			// index of the range (its saved entry during a run)
			u8		m_Read;				// 1 when instructions read the value in the stream (they need its slack)
			u32		m_Entry;			// register table entry
			u32		m_TypeRow;
			u32		m_External;
		};

		// The steps of every range of `bytecode` (validated), in instruction
		// order (before, instead of, after). False when out of memory (the plan
		// is then empty: every run copies).
		bool	BuildStreamPlan(TMemoryView<const u8> bytecode, TMemoryView<const SRuntimeExternal> externals, TArray<SStreamStep> &outSteps);
	}
}
