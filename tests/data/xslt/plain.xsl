<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/items"><xsl:for-each select="item"><xsl:value-of select="name"/>;</xsl:for-each>Kč</xsl:template>
</xsl:stylesheet>
