// Event-stream samplers: data type 23 "dataEventStream": the resource descriptor
// (CResourceDescriptor_EventStream), the CPU sampler
// (CParticleSamplerCPU_EventStream) and the sampler-data node
// (CParticleNodeSamplerData_EventStream). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

#include "ps_resource_simulation_cache.h"

#include "kr_callback_chain.h"
#include "kr_resources.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// EventStream

	class CAnnotation;

	// One named value that every event of an inline stream carries, one entry
	// per event time in the value array of its type (16-byte float4 or int4
	// entries, 4-byte bool4 entries; a value of n components in the first n;
	// a bool component is true when its byte is not 0). Only the array of
	// the type holds values. An object of its event stream's file, owned by
	// the stream.
	class CResourceDescriptor_EventStream_Payload : public HBO::TBaseObjectConstructor<CResourceDescriptor_EventStream_Payload>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_EventStream_Payload);
	public:
		// The script base type of the values.
		enum EType : u32
		{
			Type_Bool = 1, Type_Bool2, Type_Bool3, Type_Bool4,
			Type_Int = 25, Type_Int2, Type_Int3, Type_Int4,
			Type_Float = 31, Type_Float2, Type_Float3, Type_Float4,
			Type_Orientation = 36,
		};
		// The value array a type uses.
		enum EArray : u32 { Array_None = 0, Array_F4, Array_I4, Array_B4 };
		static EArray	ArrayOf(u32 type);

		CResourceDescriptor_EventStream_Payload();
		~CResourceDescriptor_EventStream_Payload() override;

		// Makes the array of the type hold exactly n values (the first kept,
		// new ones (0, 0, 0, 0), (0, 0, 0, 1) for orientation, all false for
		// bools) and empties the two others, each through the field setter.
		// Values are never converted. False at the first array that cannot be
		// allocated or set (the ones changed before stay); true, changing
		// nothing, for a Type outside the table.
		bool			SetValueCount(u32 n);
		// Lane-wise minimum and maximum of the values of the type: floats for
		// float types and orientation (a NaN value replaces both), signed ints
		// for int types, lane masks for bools (the minimum lane set when every
		// value has it, the maximum when any has). Zero without values or for
		// a Type outside the table. True.
		bool			UpdateValueRange();
		// The range with all eight inclusion flags set.
		SValueRange		ValueRange() const;
		// What the payload adds to a content hash: a 16-byte block (Type as
		// little-endian u32, then zeros), the characters of SelfName, then the
		// whole entries of the value array of its type (none for a type
		// outside the table).
		void			HashContent(CMD5 &md5) const;
		// Removes the payload from its file.
		void			Remove() { RemoveFromFile(); }

		// Field reactions: a value change that moves the range notifies the
		// referencers; a name or type change always does.
		bool			_OnValuesModified();
		bool			_OnFieldModified();

		// Saved fields, in declaration order.
		CStringUnicode				m_Description;
		CString						m_SelfName;
		EType						m_Type = Type_Float;
		HBO::TFieldArray<CFloat4>	m_ValuesF4;
		HBO::TFieldArray<CInt4>		m_ValuesI4;
		HBO::TFieldArray<CBool4>	m_ValuesB4;

		u32							m_RangeMin[4] = {};
		u32							m_RangeMax[4] = {};

	private:
		// The storage and count of the type's array when last looked at: a
		// runtime descriptor reads it in place, so a move is announced even
		// when the range stays.
		const void					*m_SeenValues = nullptr;
		u32							m_SeenCount = 0;
	};
	typedef TRefPtr<CResourceDescriptor_EventStream_Payload>	PResourceDescriptor_EventStream_Payload;

	// The runtime forms of an event stream. Both carry the id of the
	// event-stream kind, so an override of either class serves every
	// event-stream function. Their operations are the sampling the CPU
	// sampler's entries run (sampler_cpu_event_stream*.cpp); every view is
	// read at its stride, a stride of 0 giving element 0 to every particle.
	//
	// Event list: the events of a batch as three parallel arrays, ordered by
	// particle and, within a particle, by event: the particle's index in the
	// batch, the event's index (inline: its time's index; external: its
	// frame's) and how long before the end of the particle's window it
	// happened (window end minus event time, seconds).
	class CParticleSamplerDescriptor_EventStream : public CParticleSamplerDescriptor
	{
	public:
		typedef TStridedMemoryView<const float>	CTimeView;

		struct SPayloadType
		{
			u32		m_Type = 0;			// EBaseTypeID, 0 for no such row
			bool	m_Constant = false;	// no per-event values
		};

		explicit CParticleSamplerDescriptor_EventStream(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}

		virtual u64				MemoryFootprint() const = 0;
		// (first, last) event time, or (0, duration) when recorded.
		virtual CFloat2			TimeRange() const = 0;
		// The type of a payload row. Past the stream's own rows come the
		// per-event index row (int) and, for recorded streams, the age row
		// (float); any further row is (0, not constant).
		virtual SPayloadType	PayloadType(u32 row) const = 0;
		// For each particle i of `result`: the window [start, endOffset +
		// windowEnd) gives result[i].x = its first event (-1 without one) and
		// result[i].y = its event count (z untouched). Answers the sum.
		virtual u32				CountEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<CInt3> &result) const = 0;
		// Lists the events CountEvents found for the particles whose result.y
		// differs from previous.y, filling the arrays from their start (never
		// past their counts).
		virtual void			ExpandEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<const CInt2> &previous,
											 const TStridedMemoryView<const CInt3> &result, const TMemoryView<u32> &particles, const TMemoryView<u32> &events,
											 const TMemoryView<float> &timeOffsets) const = 0;
		// One value of the row per listed event, packed at `values` (room for
		// the list's count). False when the row has none to give; the caller
		// then clears them.
		virtual bool			BuildPayloadElement(u32 row, const TStridedMemoryView<const CInt3> &generated, const TMemoryView<const u32> &particles,
													const TMemoryView<const u32> &events, void *values, bool constant) const = 0;
		// Values of a recorded field for `count` particles, written at
		// `stride` bytes (0: the first particle's value only). False, writing
		// nothing, when there is no such field.
		virtual bool			SampleField(u32 field, const TStridedMemoryView<const u32> &elements, const CTimeView &times, void *values, u32 count, u32 stride) const = 0;
	};

	// Inline events: the times and the payload values are read in place from
	// the resource descriptor's arrays (nothing is copied; the descriptor
	// refills this object whenever those arrays change). Times are read in
	// their stored order; the sampler stops at the first time at or past the
	// end of its window.
	class CParticleSamplerDescriptor_EventStream_Default : public CParticleSamplerDescriptor_EventStream
	{
	public:
		// The id both event-stream runtime classes carry.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_EventStream); }

		CParticleSamplerDescriptor_EventStream_Default() : CParticleSamplerDescriptor_EventStream(ClassSamplerKindID()) {}

		// One payload: its values, one per event, `m_Stride` bytes apart. An
		// event at or past m_ValueCount (the values the array holds) reads
		// zeros rather than past the array.
		struct SPayload
		{
			u32			m_Type;		// EBaseTypeID
			u32			m_Stride;	// bytes between values; 0 without values
			const void	*m_Values;	// the first value, or null
			u32			m_ValueCount = 0;
		};

		u64				MemoryFootprint() const override;
		CFloat2			TimeRange() const override;
		SPayloadType	PayloadType(u32 row) const override;
		u32				CountEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<CInt3> &result) const override;
		void			ExpandEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<const CInt2> &previous,
									 const TStridedMemoryView<const CInt3> &result, const TMemoryView<u32> &particles, const TMemoryView<u32> &events,
									 const TMemoryView<float> &timeOffsets) const override;
		// Rows: the payloads in order (orientation values, Euler degrees in
		// the Y-up right-handed frame, become quaternions of the global frame),
		// then the per-event index row: each event's index among all the
		// events of its particle, those before this generator included.
		bool			BuildPayloadElement(u32 row, const TStridedMemoryView<const CInt3> &generated, const TMemoryView<const u32> &particles,
											const TMemoryView<const u32> &events, void *values, bool constant) const override;
		bool			SampleField(u32, const TStridedMemoryView<const u32> &, const CTimeView &, void *, u32, u32) const override { return false; }

		// Points the descriptor at the times, noting whether they ascend (no
		// NaN, never decreasing): windows over ascending times start with a
		// binary search, any other list is scanned from its first time.
		void			SetTimes(const float *times, u32 count);

		const float			*m_Times = nullptr;
		u32					m_TimeCount = 0;
		bool				m_TimesAscending = false;
		TArray<SPayload>	m_Payloads;

	private:
		u32				_FirstCandidate(float start) const;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_EventStream_Default>	PParticleSamplerDescriptor_EventStream_Default;

	// Events replayed from a simulation cache: its point data, duration, "id"
	// field, field descriptions and frames, with each field's byte offset
	// within a point. Every point new in a frame (beyond the largest point
	// count of the frames before) is one event of that frame. A field's array
	// in a frame holds the frame's record count of values; elements at or
	// past it read zeros.
	class CParticleSamplerDescriptor_EventStream_DefaultExternal : public CParticleSamplerDescriptor_EventStream
	{
	public:
		CParticleSamplerDescriptor_EventStream_DefaultExternal() : CParticleSamplerDescriptor_EventStream(CParticleSamplerDescriptor_EventStream_Default::ClassSamplerKindID()) {}

		// Unbound: no data, duration 0, no "id" field, no fields, no frames, no
		// offsets (their storage stays).
		void			Reset();
		// Copies the cache's binding, then sizes the offsets to the field count
		// and sets offset i to the bytes of the fields before i (channels x 2
		// for half floats, x 4 otherwise). When the offsets cannot grow the
		// descriptor is left reset.
		void			BindSimulationCache(const CSimulationCache &cache);

		u64				MemoryFootprint() const override;
		CFloat2			TimeRange() const override { return CFloat2(0.0f, m_Duration); }
		// Field rows (never constant), then the per-event index row (int) and
		// the age row (float: duration minus the event frame's time).
		SPayloadType	PayloadType(u32 row) const override;
		u32				CountEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<CInt3> &result) const override;
		void			ExpandEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<const CInt2> &previous,
									 const TStridedMemoryView<const CInt3> &result, const TMemoryView<u32> &particles, const TMemoryView<u32> &events,
									 const TMemoryView<float> &timeOffsets) const override;
		// Only the index and age rows: fields are read with SampleField.
		bool			BuildPayloadElement(u32 row, const TStridedMemoryView<const CInt3> &generated, const TMemoryView<const u32> &particles,
											const TMemoryView<const u32> &events, void *values, bool constant) const override;
		// Each particle reads element elements[i] of the frame at times[i]
		// (the first frame at or after it; the last for a later time or NaN):
		// 32-bit channels copied, halves widened to floats.
		bool			SampleField(u32 field, const TStridedMemoryView<const u32> &elements, const CTimeView &times, void *values, u32 count, u32 stride) const override;

		const void		*m_PointData = nullptr;
		float			m_Duration = 0.0f;
		u32				m_IdFieldIndex = kInvalidIndex;
		const CSimulationCache::SField	*m_Fields = nullptr;
		u32				m_FieldCount = 0;
		const CSimulationCache::SFrame	*m_Frames = nullptr;
		u32				m_FrameCount = 0;
		TArray<u32>		m_FieldOffsets;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_EventStream_DefaultExternal>	PParticleSamplerDescriptor_EventStream_DefaultExternal;

	// An event stream: inline times with typed payloads, or a simulation
	// cache (".qwsc") named by EventStreamResource, chosen by EventSource.
	// Build (re)loads the cache when external, evens every payload's value
	// count with the times, and creates or refills the runtime descriptor of
	// the kind that the source selects. Until then no runtime descriptor is
	// held and edits make none; afterwards every edit of the source, the
	// times or the payloads refills the one held in place (replacing it when
	// the source changed its kind). A held cache is listened to, so a reload
	// of its file rebinds without an edit.
	class CResourceDescriptor_EventStream : public HBO::TBaseObjectConstructor<CResourceDescriptor_EventStream>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_EventStream>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_EventStream);
	public:
		enum ESource : u32 { Source_Inline = 0, Source_External = 1 };
		typedef TCallbackChain<void*>	CEvent;

		CResourceDescriptor_EventStream();
		~CResourceDescriptor_EventStream() override;

		// Stops listening to the cache and releases it.
		void			VirtualUnlink() override;
		bool			Build() override;
		// Removes the payloads and annotations with the descriptor.
		void			_DeleteFromFile() override;
		// Same class and source, the same times (a NaN never equals), the same
		// payload objects in order and, when external, the same path.
		bool			IsEquivalent(const CResourceDescriptor *other) const override;

		// External with a cache that has data: the cache's field descriptions;
		// otherwise empty.
		TMemoryView<const CSimulationCache::SField>	PayloadView() const;
		// The first cache field of that name, under PayloadView's conditions.
		u32				FindExternalPayloadIndex(CStringId name) const;
		// Inline: (first time, last time); external with data: (0, duration);
		// else (0, 0).
		CFloat2			TimeRange() const;
		// The index of the payload named `name` (whatever its type), else a new
		// payload of that name and type with a value per time, appended.
		// kInvalidIndex for an empty name or any failure (no payload is left
		// behind then).
		u32				FindOrAddPayload(const CString &name, u32 type);
		void			ResizePayloadValues();
		bool			PayloadValueCountsMatch() const;
		// What a change of Times does, also announcing the change with `force`.
		bool			NotifyDataChanged(bool force);

		CSimulationCache	*SimCache() const { return m_SimCache.Get(); }
		u32				SamplerDescriptorSource() const { return m_SamplerDescriptorSource; }

		// Saved fields, in declaration order.
		ESource			m_EventSource = Source_Inline;
		CString			m_EventStreamResource;		// path of the simulation-cache file
		HBO::TFieldArray<float>		m_Times;
		HBO::TFieldArray<HBO::TClassLink<CResourceDescriptor_EventStream_Payload>>	m_Payload;
		HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	m_Annotations;

		// Raised when the times or the payloads change.
		CEvent			m_OnDataChanged;

		// Field reactions and the listener of the cache's reloads.
		bool			_ResolveSource();
		bool			_OnTimesModified();
		bool			_OnPayloadModified();
		u32				_EventStreamResourceState() const { return m_EventSource == Source_External ? 0u : 2u; }
		void			_OnSimCacheReloaded(CSimulationCache *cache);
		// With `rebind` false a held descriptor of the right kind is returned
		// as it is. Null (none held) when the source is not 0 or 1, or when
		// allocating or filling fails.
		CParticleSamplerDescriptor_EventStream	*_CreateOrUpdateSamplerDescriptor(bool rebind);
		bool			_FillSamplerDescriptor(CParticleSamplerDescriptor_EventStream *desc);

	private:
		bool			_IsEventStreamResourceIgnored() { return _EventStreamResourceState() != 0; }
		void			_RefreshSamplerDescriptor();
		void			_ReleaseSimCache();
		bool			_SimCacheHasData() const;
		void			_OnDataChanged(bool notify);

		bool			m_TimesEmpty = false;
		TResourcePtr<CSimulationCache>	m_SimCache;
		u32				m_SamplerDescriptorSource = Source_Inline;
	};
	typedef TRefPtr<CResourceDescriptor_EventStream>	PResourceDescriptor_EventStream;

	// The runtime CPU sampler of an event stream, script type
	// "samplerEventStream". Its entries resolve the descriptor run by run;
	// Generate, BuildPayloadElement and SampleField only accept a run that
	// covers the whole batch, so a batch whose particles resolve to several
	// descriptors is zero-filled. What they cannot write is zero-filled.
	//
	// Generate takes the evaluation context's next event-call slot g and
	// writes per particle (first event or -1, events so far with previous.y,
	// g); the event list is kept in the context's "_EventCache" buffer of
	// slot g (header: count, payload element counter, count, flags 0; then
	// particle indices, event indices and time offsets, each padded to a
	// multiple of 4). BuildPayloadElement builds one row's values for that
	// list in the "_EventPayloadCache" buffer of the handle (g << 16 |
	// element index) (header: count, value size or 0 for a constant row, 0,
	// 0; then the values) and writes the handle to the result's first element.
	class CParticleSamplerCPU_EventStream : public CParticleSamplerCPU
	{
	public:
		typedef TStridedMemoryView<const float>	CTimeView;

		CParticleSamplerCPU_EventStream(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_EventStream() override;
		const char	*KindName() const override { return "EventStream"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_EventStream; }
		SMemoryFootprint	MemoryFootprint() const override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_EventStream>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags);

		void	Generate(CParticleEvaluationContext *context, const TStridedMemoryView<CInt3> &result, const TStridedMemoryView<const CInt2> &previous,
						 const CTimeView &start, const CTimeView &endOffset) const;
		void	BuildPayloadElement(CParticleEvaluationContext *context, const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt3> &generated, s32 row) const;
		void	Duration(const CParticleContext *context, const TStridedMemoryView<float> &result) const;
		// `result` typed float to float4 or int to int4: the field is read only
		// by the function of its exact type, any other pairing gives zeros.
		void	SampleField(const CParticleContext *context, const SParticleEvaluationBuffer &result, s32 field, const TStridedMemoryView<const u32> &elements, const CTimeView &times) const;
	};
	typedef TRefPtr<CParticleSamplerCPU_EventStream>	PParticleSamplerCPU_EventStream;

	class CParticleNodeSamplerData_EventStream : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_EventStream>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_EventStream);
	public:
		CParticleNodeSamplerData_EventStream();
		~CParticleNodeSamplerData_EventStream() override;

		void			VirtualUnlink() override;
		// EventSource, the path when External, the bytes of Times, then each
		// payload's own contribution (null links add nothing).
		void			HashSpecificData(CMD5 &md5) override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_EventStream	*ResourceDesc_EventStream() const { return _KindDescriptor<CResourceDescriptor_EventStream>(); }
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_EventStream>(); }

		static TRefPtr<CParticleNodeSamplerData_EventStream>	CreateNode(CParticleNodeGraph *graph);

		// The symbol of an effect attribute sampler of data type 23 (no node).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
									   CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up. DeclareScriptType declares
		// "samplerEventStream" with the members the graph front end calls
		// (generate, buildPayloadElement, sampleFieldF1 to sampleFieldI4) and
		// duration; it fills a type of that name registered earlier without
		// members, and fails on one that has members.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_EventStream	m_CachedSampler;
	};
}
