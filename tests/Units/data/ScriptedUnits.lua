-- A sample scene script for units: three units, two custom paths and a yard of target nodes on
-- a flat 100 x 100 walk surface. The sleigh loops around a round-ended track, the deer follows a
-- closed route over the surface's net, and the elf walks in the crowd from one random yard node
-- to the next, steering round the others.

function Unit.Loop(self)
    self:SetPathLoop(true)
    self:SetPositionOnPath(0)
    while true do
        self:Move()
        coroutine.yield()
    end
end

function Unit.Wander(self)
    local target = self:GetRandomSurfacePositionCollection('Yard')
    while true do
        self:FollowPath(target[1], target[2], target[3])
        if self:OnPosition() then
            target = self:GetRandomSurfacePositionCollection('Yard')
        end
        coroutine.yield()
    end
end

function Proxy.Init(proxy)
    -- A track 56 long and 16 wide: its centre line, then (half width, arc points, unused).
    Units:AddCustomPathPoint(20, 20, 0)
    Units:AddCustomPathPoint(60, 20, 0)
    Units:AddCustomPathPoint(8, 12, 0)
    Units:BuildCustomPath('Track', 'FilletRect')

    -- A closed route over the net: it ends where it starts.
    for _, p in ipairs({{30, 50}, {85, 50}, {85, 85}, {30, 85}, {30, 50}}) do
        Units:AddCustomPathPoint(p[1], p[2], 0)
    end
    Units:BuildCustomPath('Round', 'PointsSurface')

    Units:AddNodesToCollectionByPosition('Yard', 40, 65, 0, 14)

    local sleigh = Units:AddUnit('Sleigh', 'SleighMesh', 'Sleigh', 'Loop')
    sleigh:SetCustomPath('Track')
    sleigh:SetSpeed(9)

    local deer = Units:AddUnit('Deer', 'DeerMesh', 'Deer', 'Loop')
    deer:SetCustomPath('Round')
    deer:SetSpeed(6)

    local elf = Units:AddUnit('Elf', 'ElfMesh', 'Elf', 'Wander')
    elf:SetPosition(40, 65, 0)
    elf:SetSpeed(4)
    elf:AllowAvoidingCollisions(true)
end
