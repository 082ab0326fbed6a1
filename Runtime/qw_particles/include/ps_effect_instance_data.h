// CEffectInstanceData: the per-instance rows of a medium collection's effect
// instances, in structure-of-arrays columns indexed by effect ID.
//
// CEffectID: page x 512 + slot of the collection's effect table; all bits set
// (kInvalidEffectID) when not registered, and an ID is valid while it reads
// as a non-negative s32.
//
// Generations: the rows live in n + 1 generations (latency n, 2 by default).
// The host and the effect model write into the write generation; Update,
// called at the start of every collection update with at least one instance,
// derives the frame's values there (live range, scales and orientations of
// dirty rows, teleports, ages), copies it into the next generation and makes
// the processed one the read generation. The update's jobs read only the read
// generation, so host writes made while they run show at the next update.
// With one generation both roles are the same and nothing is locked (a
// single-threaded set-up).
//
// A generation's columns (CEffectInstanceBufferedData), 64-byte aligned:
// age, time scale, LOD bias, state byte (StateDataBit_*), spawn order,
// orientations (current, previous quaternion), scales (current, previous
// float3: the lengths of rows 0 to 2 of the transform, x negated when it
// mirrors), transform records (pointers to the instance's matrices and
// velocities, refreshed by every update) and the attribute columns: 16 size
// classes for values of 1 to 16 bytes, the value of ID i at byte i x d of a
// column of class d. A column holds one zero row past its rows, which
// evaluations read for IDs outside the table. Rows added by a resize hold
// marker patterns until registration overwrites them; orientations and scales
// until the row's first update (a new row starts fully dirty).
//
// Dirty bytes (bits 1 to 3 are transform bits: 1 teleport, 2 orientations and
// scales, 3 scales): m_AlwaysDirty is what every update recomputes, the
// pending byte what the next one recomputes once.
//
// Locking: single-row host writes and reads hold the read side (each writer
// its own row), a resize or a column creation the write side. State and dirty
// bytes go through atomic byte operations (worker kills read them).
//
// Evaluation view: Capacity(), Instance() and the column accessors below read
// the read generation. Instance(id) for an ID outside it reads the default
// instance: state 0, age 0, LOD bias 0, unique ID 0xFFFFFFFF, identity
// orientations and transforms, unit scales, zero velocities; a freed row reads
// it too (removal resets the row's state, spawn order and records, so no
// pointer into a removed instance survives).
#pragma once

#include "ps_update_args.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	class CParticleMediumCollection;

	typedef u32	CEffectID;
	static constexpr CEffectID	kInvalidEffectID = 0xFFFFFFFFu;
	inline bool	IsValidEffectID(CEffectID id) { return s32(id) >= 0; }

	enum EStateDataBits : u8
	{
		StateDataBit_Visible = 1u << 0,				// the per-instance byte
		StateDataBit_KillSwitch = 1u << 1,
		StateDataBit_Teleporting = 1u << 2,			// the transform jumped this frame
		StateDataBit_TeleportRequested = 1u << 3,
		StateDataBit_TeleportGiven = 1u << 4,		// the host decided: no distance test this frame
		StateDataBit_Running = 1u << 7,				// the enable bit, set at registration
	};

	// Where an instance's transforms live: the host's (or the instance's own)
	// matrices, row vectors with the translation in row 3; velocities float3.
	struct SEffectInstanceTransforms
	{
		const CFloat4x4	*m_Transforms = nullptr;
		const CFloat4x4	*m_PrevTransforms = nullptr;
		const CFloat3	*m_Velocity = nullptr;
		const CFloat3	*m_PrevVelocity = nullptr;
	};

	struct SEffectInstanceOrientations
	{
		CQuaternion	m_Current;
		CQuaternion	m_Previous;
	};

	struct SEffectInstanceScales
	{
		CFloat3	m_Current = CFloat3(1.0f);
		CFloat3	m_Previous = CFloat3(1.0f);
	};
	static_assert(sizeof(SEffectInstanceOrientations) == 32 && sizeof(SEffectInstanceScales) == 24, "row sizes of the two transform columns");

	// One row as an evaluation reads it (see Instance).
	struct SEffectInstanceView
	{
		u8									m_State = 0;
		float								m_Age = 0.0f;
		float								m_LODBias = 0.0f;
		u32									m_UniqueID = 0xFFFFFFFFu;	// the spawn order
		const SEffectInstanceOrientations	*m_Orientations = nullptr;	// never null
		const SEffectInstanceScales			*m_Scales = nullptr;		// never null
		const SEffectInstanceTransforms		*m_Transforms = nullptr;	// never null, nor its four pointers
	};

	// (byte size, column) of one attribute in its size class.
	struct SEffectAttributeColumn
	{
		u32		m_ByteSize = 0;
		u32		m_Column = 0;
	};

	template<typename T>
	using TEffectColumn = TArray<T, TArrayStaticController<64>>;

	//----------------------------------------------------------------------------

	class CEffectInstanceBufferedData : public CRefCountedObject
	{
	public:
		static constexpr u32	kSizeClassCount = 16;

		// An attribute column: m_Length bytes of rows, then a zero row.
		struct SAttributeColumn
		{
			u8		*m_Data = nullptr;
			u32		m_Length = 0;
			u32		m_Capacity = 0;
		};

		// The value sizes of attributes; other sizes have no class.
		static bool	IsValueSize(u32 byteSize);

		~CEffectInstanceBufferedData() override;

		// An exact copy of `other`; cleared instead when a column could not be
		// reproduced at full length. False then.
		bool	CopyFrom(const CEffectInstanceBufferedData &other);
		// No rows, no live range, no attribute column (freed).
		void	ClearRows();
		// Every column at `rows` rows (new rows marker-filled, new attribute
		// bytes zero); false when an allocation fails (sizes already changed stay).
		bool	Resize(u32 rows);

		// Attributes (the caller holds the data's lock). Values come in 16-byte
		// slots of which the first d bytes are used; a missing column is created
		// by the writers, and reads as zero.
		void	WriteEffectAttributes(TMemoryView<const SEffectAttributeColumn> columns, const u8 *values, CEffectID id);
		void	ReadEffectAttributes(TMemoryView<const SEffectAttributeColumn> columns, u8 *values, CEffectID id) const;
		u8		*AttributeAddress(u32 byteSize, u32 column, CEffectID id);
		bool	WriteAttribute(u32 byteSize, u32 column, CEffectID id, const void *value);
		// Creates the missing columns 0 to `column` of a class (index = size - 1).
		bool	EnsureAttributeColumn(u32 classIndex, u32 column);
		bool	HasAttributeColumn(u32 byteSize, u32 column) const;
		// (data, byte length) of a column; empty when it does not exist.
		TMemoryView<const u8>	AttributeColumn(u32 byteSize, u32 column) const;
		bool	ReadAttributeValue(u32 byteSize, u32 column, u32 row, void *out) const;
		u32		AttributeColumnCount(u32 byteSize) const;

		// True with the one time scale of every ID (1.0 at once while no row has
		// another); false for an empty view, a NaN or a difference. IDs outside
		// the rows read 1.0.
		bool	UniformTimeScale(TStridedMemoryView<const CEffectID> ids, float &outScale) const;
		// out[i] = time scale of ids[i] (1.0 outside the rows), through the
		// geometry library's gather (its AVX2 form when the processor's AVX2
		// gathers pay, and the destination is 32-byte aligned).
		void	GatherTimeScales(TStridedMemoryView<const CEffectID> ids, TMemoryView<float> out) const;

		u32		NonUnitTimeScaleCount() const { return __atomic_load_n(&m_NonUnitTimeScaleCount, __ATOMIC_ACQUIRE); }
		void	_AddNonUnitTimeScale(s32 delta) { __atomic_fetch_add(&m_NonUnitTimeScaleCount, u32(delta), __ATOMIC_ACQ_REL); }

		u8		State(u32 row) const { return __atomic_load_n(&m_StateData[row], __ATOMIC_ACQUIRE); }
		void	SetStateBits(u32 row, u8 bits) { __atomic_fetch_or(&m_StateData[row], bits, __ATOMIC_ACQ_REL); }
		void	ClearStateBits(u32 row, u8 bits) { __atomic_fetch_and(&m_StateData[row], u8(~bits), __ATOMIC_ACQ_REL); }
		void	StoreState(u32 row, u8 value) { __atomic_store_n(&m_StateData[row], value, __ATOMIC_RELEASE); }

		u64		MemoryFootprint() const;
		bool	CheckConsistency() const;

		u32									m_RowCount = 0;
		u32									m_FirstLiveID = 0;
		u32									m_EndLiveID = 0;
		TEffectColumn<float>				m_Ages;
		TEffectColumn<float>				m_TimeScales;
		TEffectColumn<float>				m_LODBiases;
		TEffectColumn<u8>					m_StateData;
		TEffectColumn<u32>					m_SpawnOrder;
		TEffectColumn<SEffectInstanceOrientations>	m_Orientations;
		TEffectColumn<SEffectInstanceScales>		m_Scales;
		TEffectColumn<SEffectInstanceTransforms>	m_TransformRecords;
		TArray<SAttributeColumn>			m_AttributeClasses[kSizeClassCount];
		u32									m_NonUnitTimeScaleCount = 0;

	protected:
		CEffectInstanceBufferedData() = default;

	private:
		bool	_ResizeAttributeColumn(SAttributeColumn &column, u32 byteSize, u32 rows);
	};

	// The generation class that is instantiated.
	class CEffectWriteableBufferedData : public CEffectInstanceBufferedData
	{
	public:
		CEffectWriteableBufferedData() = default;
		~CEffectWriteableBufferedData() override = default;
	};

	typedef TRefPtr<CEffectWriteableBufferedData>	PEffectWriteableBufferedData;

	//----------------------------------------------------------------------------

	class CEffectInstanceData : public CNonCopyable
	{
	public:
		static constexpr u32	kInstancesPerPage = 512;
		static constexpr u32	kSizeClassCount = CEffectInstanceBufferedData::kSizeClassCount;

		explicit CEffectInstanceData(CParticleMediumCollection *collection = nullptr);
		~CEffectInstanceData();

		// n generations (new ones empty); false when out of memory. Never while
		// another thread holds the lock.
		bool	SetGenerationCount(u32 count);
		u32		GenerationCount() const { return m_Generations.Count(); }
		u32		WriteIndex() const { return m_WriteIndex; }
		u32		ReadIndex() const { return m_ReadIndex; }
		CEffectInstanceBufferedData			&Generation(u32 index) { return *m_Generations[index]; }
		const CEffectInstanceBufferedData	&Generation(u32 index) const { return *m_Generations[index]; }
		// Valid once a generation exists (the collection creates two).
		CEffectInstanceBufferedData			&WriteGeneration() { return *m_Generations[m_WriteIndex]; }
		const CEffectInstanceBufferedData	&WriteGeneration() const { return *m_Generations[m_WriteIndex]; }
		CEffectInstanceBufferedData			&ReadGeneration() { return *m_Generations[m_ReadIndex]; }
		const CEffectInstanceBufferedData	&ReadGeneration() const { return *m_Generations[m_ReadIndex]; }

		void	LockRead() { if (m_Locked) m_Lock.LockRead(); }
		void	UnlockRead() { if (m_Locked) m_Lock.UnlockRead(); }
		void	LockWrite() { if (m_Locked) m_Lock.LockWrite(); }
		void	UnlockWrite() { if (m_Locked) m_Lock.UnlockWrite(); }

		// Write side held: the write generation's columns and both dirty arrays
		// at `rows` rows (new dirty bytes zero). False when out of memory.
		bool	Resize(u32 rows);
		// The same, the new rows reading as the default instance rather than
		// the marker fill: the rows of evaluations set up outside an update.
		bool	_ResizeToDefaultRows(u32 rows);
		u32		RowCapacity() const { return m_RowCapacity; }

		// The per-frame pass (see the header); the caller holds the collection's
		// effect-list lock. Nothing without a registered instance.
		void	Update(const SUpdateTimeArgs &timeArgs);

		// Every generation emptied, counters 0; ClearAndFree also frees the dirty
		// arrays.
		void	Clear();
		void	ClearAndFree();
		bool	CheckConsistency() const;
		u64		MemoryFootprint() const;

		// Row registration and removal (the collection, read side held).
		void	_WriteNewRow(CEffectID id, float age, float timeScale, float lodBias, u8 perInstanceByte);
		// A row that reads as the default instance (a removed one: no pointer
		// into its instance survives); its dirty bytes are cleared.
		void	_ResetRowToDefault(CEffectID id);
		u32		SpawnOrderCounter() const { return m_SpawnOrderCounter; }

		// Dirty bytes (rows below RowCapacity()).
		u8		AlwaysDirty(u32 row) const { return row < m_AlwaysDirty.Count() ? __atomic_load_n(&m_AlwaysDirty[row], __ATOMIC_ACQUIRE) : u8(0); }
		u8		PendingDirty(u32 row) const { return row < m_PendingDirty.Count() ? __atomic_load_n(&m_PendingDirty[row], __ATOMIC_ACQUIRE) : u8(0); }
		void	StoreAlwaysDirty(u32 row, u8 value) { if (row < m_AlwaysDirty.Count()) __atomic_store_n(&m_AlwaysDirty[row], value, __ATOMIC_RELEASE); }
		void	StorePendingDirty(u32 row, u8 value) { if (row < m_PendingDirty.Count()) __atomic_store_n(&m_PendingDirty[row], value, __ATOMIC_RELEASE); }
		void	SetPendingDirtyBits(u32 row, u8 bits) { if (row < m_PendingDirty.Count()) __atomic_fetch_or(&m_PendingDirty[row], bits, __ATOMIC_ACQ_REL); }

		// Host rows: single-row reads and writes of the write generation (the
		// read side held); an ID without a row reads 0 and takes no write.
		bool	HasRow(CEffectID id) const { return !m_Generations.Empty() && IsValidEffectID(id) && id < WriteGeneration().m_RowCount; }
		u8		State(CEffectID id) const { return HasRow(id) ? WriteGeneration().State(id) : u8(0); }
		void	SetStateBits(CEffectID id, u8 bits) { if (HasRow(id)) WriteGeneration().SetStateBits(id, bits); }
		void	ClearStateBits(CEffectID id, u8 bits) { if (HasRow(id)) WriteGeneration().ClearStateBits(id, bits); }
		float	Age(CEffectID id) const { return HasRow(id) ? WriteGeneration().m_Ages[id] : 0.0f; }
		float	TimeScale(CEffectID id) const { return HasRow(id) ? WriteGeneration().m_TimeScales[id] : 1.0f; }
		float	LODBias(CEffectID id) const { return HasRow(id) ? WriteGeneration().m_LODBiases[id] : 0.0f; }
		u32		SpawnOrderOf(CEffectID id) const { return HasRow(id) ? WriteGeneration().m_SpawnOrder[id] : 0xFFFFFFFFu; }
		void	SetLODBias(CEffectID id, float bias) { if (HasRow(id)) WriteGeneration().m_LODBiases[id] = bias; }
		// Also keeps the count of rows whose time scale is not 1.0.
		void	SetTimeScale(CEffectID id, float scale);

		// The write generation's count of rows whose time scale is not 1.0.
		u32		NonUnitTimeScaleCount() const { return m_Generations.Empty() ? 0 : WriteGeneration().NonUnitTimeScaleCount(); }

		// Evaluation view: the read generation.
		u32		Capacity() const { return m_Generations.Empty() ? 0 : ReadGeneration().m_RowCount; }
		u32		PageCount() const { return Capacity() / kInstancesPerPage; }
		bool	Contains(CEffectID id) const { return IsValidEffectID(id) && id < Capacity(); }
		SEffectInstanceView	Instance(CEffectID id) const;
		const u8	*States() const { return ReadGeneration().m_StateData.Data(); }
		const float	*Ages() const { return ReadGeneration().m_Ages.Data(); }
		const float	*TimeScales() const { return ReadGeneration().m_TimeScales.Data(); }
		const float	*LODBiases() const { return ReadGeneration().m_LODBiases.Data(); }
		const u32	*SpawnOrder() const { return ReadGeneration().m_SpawnOrder.Data(); }
		const SEffectInstanceOrientations	*Orientations() const { return ReadGeneration().m_Orientations.Data(); }
		const SEffectInstanceScales			*Scales() const { return ReadGeneration().m_Scales.Data(); }
		const SEffectInstanceTransforms		*TransformRecords() const { return ReadGeneration().m_TransformRecords.Data(); }
		// The attribute column of `byteSize` bytes per value: Capacity() values,
		// then the zero row; null when the size has no class or there is no column.
		const u8	*AttributeColumnBySlot(u32 byteSize, u32 slot) const;
		static const SEffectInstanceTransforms		&DefaultTransforms();
		static const SEffectInstanceOrientations	&DefaultOrientations();
		static const SEffectInstanceScales			&DefaultScales();

		// Sets a row's transform record in the read generation and derives its
		// orientations and scales at once (null pointers read the default's):
		// what an evaluation set up outside an update reads.
		void	SetTransforms(u32 row, const SEffectInstanceTransforms &record);

		// The scale (x negated for a mirror) and rotation of a transform: what
		// the dirty pass stores for a row.
		static void	DecomposeTransform(const CFloat4x4 &m, CQuaternion &outRotation, CFloat3 &outScale);

	private:
		void	_UpdateLiveRange(CEffectInstanceBufferedData &g);
		void	_UpdateDirtyStates(CEffectInstanceBufferedData &g);
		void	_UpdateAges(CEffectInstanceBufferedData &g, float dt);
		void	_Rotate();

		CParticleMediumCollection				*m_Collection;
		TArray<PEffectWriteableBufferedData>	m_Generations;
		u32										m_WriteIndex = 0;
		u32										m_ReadIndex = 0;
		CRWLock									m_Lock;
		bool									m_Locked = false;		// two generations or more
		u32										m_RowCapacity = 0;
		u32										m_SpawnOrderCounter = 0;
		TEffectColumn<u8>						m_AlwaysDirty;
		TEffectColumn<u8>						m_PendingDirty;
	};
}
